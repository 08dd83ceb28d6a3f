// What the support details hide: tables of log lines as a bridge or the program might write
// them, and what is left of each. Hidden text becomes "[oculto]".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { redactSecrets } from '../../src/support/redact.js';

const H = '[oculto]';

const groups = {
  'kept as written': [
    ['[ostrel] el servicio murió tras 3s — reintento #2 en 5s'],
    ['[bridge] devbridge: listening on http://127.0.0.1:8080, scenario "watched"'],
    ['[ostrel] sidecar terminated: Some(1)'],
    ['a path of words: /home/Ana/Documents/ostrel-desktop/bridge/ostrel-bridge'],
    ['a Windows path: C:\\Users\\Ana\\AppData\\Local\\Programs\\Ostrel\\bridge\\ostrel-bridge.exe'],
    ['an updater reason: the update was signed with another key than the updater\'s'],
    ['la firma es de otra versión u otro programa: «ostrel-desktop 1.5.12 linux-x86_64»'],
    ['six digits elsewhere: pid 123456 started, 1024000 bytes'],
    ['a key id is short: key id 0123456789ABCDEF'],
    ['a long word without digits: ostrel-desktop-linux-x86-tarball-installer-staging'],
    ['words about secrets, with no value: the token expired; wrong password'],
    ['the variable that sets the code: OSTREL_DEVBRIDGE_CODE changes it'],
  ],
  'pairing codes': [
    ['devbridge: pairing code 123456 (the default)', `devbridge: pairing code ${H} (the default)`],
    ['POST /pair {"code":"654321"}', `POST /pair {"code":"${H}"}`],
    ['código: 123 456', `código: ${H}`],
    ['Código de vinculación 123-456 aceptado', `Código de vinculación ${H} aceptado`],
    ['pin=000111;', `pin=${H};`],
    ['paired with 998877', `paired with ${H}`],
  ],
  'tokens and passwords': [
    ['GET /v1/status?token=abc.def-ghi&x=1', `GET /v1/status?token=${H}&x=1`],
    ['access_token: "eyJhbGci"', `access_token: "${H}"`],
    ['Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln', `Authorization: Bearer ${H}`],
    ['password=hunter2 next', `password=${H} next`],
    ['{"client_secret": "two words", "n": 1}', `{"client_secret": "${H}", "n": 1}`],
    ["DB_PASSWORD='x y z'", `DB_PASSWORD='${H}'`],
    ['contraseña: clave123', `contraseña: ${H}`],
    ['rtsp password:abc secret=def', `rtsp password:${H} secret=${H}`],
  ],
  'long hex and Base64 runs': [
    ['key 0123456789abcdef0123456789abcdef done', `key ${H} done`],
    ['sha:DEADBEEFDEADBEEFDEADBEEFDEADBEEF00', `sha:${H}`],
    ['blob dGhpcyBpcyBhIHNlY3JldCB0b2tlbiBmb3IgdGVzdHM5OQ== end', `blob ${H} end`],
    ['url-safe Kx9_aB3-Zq7RtY2uWv8sLm4NpQ6oHj1cDe5fGi0kM end', `url-safe ${H} end`],
    // "/" is a Base64 character: a token inside a path takes the path with it.
    ['GET /cam/Kx9aB3Zq7RtY2uWv8sLm4NpQ6oHj1cDe/live', `GET ${H}`],
  ],
  hostile: [
    ['two on one line: token=a Bearer b', `two on one line: token=${H} Bearer ${H}`],
    ['a value across lines stays on its line: password=x\nnext line', `a value across lines stays on its line: password=${H}\nnext line`],
  ],
};

test('the redaction rules', () => {
  for (const [group, rows] of Object.entries(groups)) {
    for (const [input, expected = input] of rows) assert.equal(redactSecrets(input), expected, `${group}: ${input}`);
  }
  assert.equal(redactSecrets(42), '42', 'not a string');
});

test('what is hidden leaves nothing of itself behind', () => {
  const secrets = ['123456', 'hunter2', 'abc.def-ghi', 'eyJhbGciOiJIUzI1NiJ9', '0123456789abcdef0123456789abcdef'];
  const text = [
    'pairing code 123456',
    'password=hunter2',
    '?token=abc.def-ghi',
    'Bearer eyJhbGciOiJIUzI1NiJ9.x',
    'k 0123456789abcdef0123456789abcdef',
  ].join('\n');
  const shown = redactSecrets(text);
  for (const secret of secrets) assert.ok(!shown.includes(secret), `${secret} in ${shown}`);
  assert.equal(shown.split('\n').length, 5);
});
