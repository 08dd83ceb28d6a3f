// The status screen's side of the update panel: where its markup goes, when
// its hooks run, and redrawStatus. The page's document and the bridge are
// stand-ins here; the browser tests cover the screens for real.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { pollOnce, redrawStatus, setUpdateHooks, showOfflineScreen } from '../../src/page/index.js';
import { page } from '../../src/page/state.js';

const app = { innerHTML: '' };
const element = () => ({ value: '', textContent: '', addEventListener() {}, focus() {} });
let answer = null;
const calls = [];
let panel = 'P1';

before(() => {
  globalThis.document = { getElementById: (id) => (id === 'app' ? app : element()) };
  globalThis.fetch = async () => {
    if (answer === null) throw new TypeError('connection refused');
    return new Response(JSON.stringify(answer), { status: 200 });
  };
  setUpdateHooks({
    renderUpdatePanel: () => `<div class="update">${panel}</div>`,
    wireUpdatePanel: () => calls.push('wire'),
    startUpdateSchedule: () => calls.push('schedule'),
    handleUpdateRequest: (doc) => calls.push(['request', doc.version]),
  });
});

const watched = (version) => ({ cloudConnected: true, version, cameras: { total: 2, streaming: 2 } });

test('redrawStatus before any status document leaves the screen alone', () => {
  showOfflineScreen(1);
  const before = app.innerHTML;
  redrawStatus();
  assert.equal(app.innerHTML, before);
  assert.equal(page.screen, 'offline');
});

test('a status draw puts the panel after the version, wires it, then hands over the document', async () => {
  answer = watched('1.5.13');
  await pollOnce();
  assert.match(app.innerHTML, /<footer class="foot"><span class="foot-version">v1\.5\.13<\/span><div class="update">P1<\/div><\/footer>/);
  assert.deepEqual(calls.splice(0), ['wire', 'schedule', ['request', '1.5.13']]);

  answer = watched('1.5.14');
  await pollOnce();
  assert.deepEqual(calls.splice(0), ['wire', ['request', '1.5.14']], 'the schedule starts only once');
});

test('no hook runs for a pairing document or a failed poll', async () => {
  answer = { needsPairing: true, version: '9' };
  await pollOnce();
  assert.equal(page.screen, 'connect');
  answer = null;
  await pollOnce();
  assert.deepEqual(calls.splice(0), []);
});

test('redrawStatus leaves the pairing and the offline screen alone, and redraws the status screen', async () => {
  for (const screen of ['connect', 'offline']) {
    if (screen === 'offline') showOfflineScreen(3);
    assert.equal(page.screen, screen);
    const before = app.innerHTML;
    panel = `after-${screen}`;
    redrawStatus();
    assert.equal(page.screen, screen);
    assert.equal(app.innerHTML, before, screen);
    assert.deepEqual(calls.splice(0), [], screen);
  }
  answer = watched('1.5.14');
  await pollOnce();
  calls.splice(0);
  panel = 'after-status';
  redrawStatus();
  assert.match(app.innerHTML, /v1\.5\.14<\/span><div class="update">after-status<\/div>/);
  assert.deepEqual(calls.splice(0), ['wire']);
});

test('a failing update request does not fail the poll', async () => {
  for (const hook of [() => Promise.reject(new Error('x')), () => { throw new Error('y'); }]) {
    setUpdateHooks({ handleUpdateRequest: hook });
    answer = watched('1.5.15');
    await pollOnce();
    assert.equal(page.screen, 'status');
    assert.equal(page.failures, 0);
  }
  calls.splice(0);
});

test('setUpdateHooks refuses unknown names and non-functions', () => {
  assert.throws(() => setUpdateHooks({ renderUpdatePanle: () => '' }), TypeError);
  assert.throws(() => setUpdateHooks({ wireUpdatePanel: 'x' }), TypeError);
});
