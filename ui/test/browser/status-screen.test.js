// The status screen as Chromium builds it from real documents: its structure
// against the verdict computed for the same document, and the tray label.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { computeVerdict } from '../../src/status/index.js';
import { nextPoll, nextPollSettled, openPage, replies, trayOnly, until, useBrowserAndSite } from './harness.js';

const MB = 1048576;

const documents = [
  {
    name: 'cameras partly failing, equipment with hints, an old cloud signal',
    doc: {
      cloudConnected: true,
      locationName: 'Ferretería El Sol',
      version: '1.5.13',
      lastCloudContactSec: 200,
      cameras: { total: 5, streaming: 3, offlineCount: 2, offline: [{ reason: 'no_frames' }, { reason: 'auth' }] },
      equipment: {
        objectGate: 'sin-modelo',
        localJudge: 'disponible',
        analyses: 3,
        verdictsTriggered: 0,
        localJudgeAnalyzedAgoSec: 7200,
        stateZones: 1,
        eventZones: 1,
        stateObservations: 0,
        cloudFallbacks: 2,
        cloudFallbackReason: 'timeout',
        watchFpsRequested: 10,
        watchFps: 7.5,
      },
    },
    tone: 'warn',
    place: 'Ferretería El Sol',
    version: 'v1.5.13',
    label: 'Conectado · 3 de 5 cámaras · v1.5.13',
  },
  {
    name: 'no camera sends images while the engine is being prepared',
    doc: {
      cloudConnected: true,
      locationName: 'Kiosco 24',
      cameras: { total: 1, streaming: 0, offline: [{ reason: 'auth' }] },
      equipment: { localJudge: 'disponible', judgeSetup: { phase: 'descargando-modelo', downloaded: 150 * MB, total: 300 * MB } },
    },
    tone: 'danger',
    place: 'Kiosco 24',
    version: '',
    label: 'Conectado · ninguna cámara responde',
  },
  {
    name: 'nothing to list, blank place and version',
    doc: { cloudConnected: true, locationName: '   ', version: '  ', activeSources: 0 },
    tone: 'muted',
    place: 'Tu negocio',
    version: '',
    label: 'Conectado · 0 cámaras',
  },
  {
    name: 'cloud lost while every camera streams',
    doc: { cloudConnected: false, version: ' 1.5.13 ', cameras: { total: 4, streaming: 4 } },
    tone: 'warn',
    place: 'Tu negocio',
    version: 'v1.5.13',
    label: 'Reconectando…',
  },
  {
    name: 'a version written with its "v", more streams than cameras, a likeness of 0.285',
    doc: {
      cloudConnected: true,
      locationName: 'Kiosco 24',
      version: 'v1.5.13',
      cameras: { total: 3, streaming: 5 },
      equipment: { localJudge: 'disponible', stateZones: 1, stateObservations: 2, stateConfidence: 0.285, stateConfEnter: 0.6 },
    },
    tone: 'ok',
    place: 'Kiosco 24',
    version: 'v1.5.13',
    label: 'Conectado · 3 cámaras · v1.5.13',
    camera: '3 con imagen',
    hint: /va al 29%, y necesita 60%/,
  },
  {
    name: 'an absurd number of sources, written in plain digits',
    doc: { cloudConnected: true, activeSources: 1e21 },
    tone: 'muted',
    place: 'Tu negocio',
    version: '',
    label: `Conectado · 1${'0'.repeat(21)} cámaras`,
    camera: `1${'0'.repeat(21)} configuradas`,
  },
  {
    name: 'all watched',
    doc: { cloudConnected: true, locationName: 'Panadería', version: '1.5.13', cameras: { total: 4, streaming: 4 } },
    tone: 'ok',
    place: 'Panadería',
    version: 'v1.5.13',
    label: 'Conectado · 4 cámaras · v1.5.13',
  },
];

let browser;
let site;

useBrowserAndSite((b, s) => {
  browser = b;
  site = s;
});

function readStatusScreen(page) {
  return page.evaluate(() => {
    const shell = document.querySelector('#app > div.shell');
    const describe = (el) => ({
      tag: el.tagName.toLowerCase(),
      cls: el.className,
      text: el.textContent,
      title: el.getAttribute('title'),
      children: el.children.length,
    });
    const list = shell.querySelector('ul');
    return {
      appChildren: document.getElementById('app').children.length,
      parts: [...shell.children].map((el) => `${el.tagName.toLowerCase()}.${el.className}`),
      head: [...shell.querySelector('header').children].map(describe),
      section: [...shell.querySelector('section').children].map(describe),
      facts: list
        ? [...list.children].map((li) =>
            li.className === 'fact-hint'
              ? { hint: li.textContent, children: li.children.length }
              : { items: [...li.children].map(describe) },
          )
        : null,
      lists: document.querySelectorAll('#app ul').length,
      footer: [...shell.querySelector('footer').children].map(describe),
    };
  });
}

function expectedFacts(rows) {
  return rows.flatMap((row) => {
    const fact = {
      items: [
        { tag: 'span', cls: 'fact-label', text: row.label, title: null, children: 0 },
        { tag: 'span', cls: `fact-value fact-value--${row.tone}`, text: row.value, title: null, children: 0 },
      ],
    };
    return row.hint ? [fact, { hint: row.hint, children: 0 }] : [fact];
  });
}

test('the status screen draws the verdict, its facts and the version for each document', async () => {
  const { page, shell, bridge } = await openPage(browser, site, {
    respond: trayOnly,
    status: replies.json(documents[0].doc),
  });
  try {
    for (const [i, { name, doc, tone, place, version, label, camera, hint }] of documents.entries()) {
      if (i > 0) {
        bridge.status = replies.json(doc);
        await nextPoll(page, bridge);
      }
      await until(() => shell.labels().length === i + 1, `${name}: drawn`);
      assert.equal(shell.labels()[i], label, `${name}: tray label`);

      const verdict = computeVerdict(doc);
      assert.equal(verdict.tone, tone, `${name}: the document was meant to give this tone`);
      const screen = await readStatusScreen(page);
      assert.equal(screen.appChildren, 1, name);
      assert.deepEqual(
        screen.parts,
        ['header.head', 'section.', ...(verdict.rows.length ? ['ul.facts'] : []), 'footer.foot', 'p.support-link'],
        `${name}: parts in order`,
      );
      assert.deepEqual(
        screen.head,
        [
          { tag: 'span', cls: 'head-brand', text: 'Ostrel', title: null, children: 0 },
          { tag: 'span', cls: 'head-place', text: place, title: place, children: 0 },
        ],
        `${name}: header`,
      );
      assert.deepEqual(
        screen.section,
        [
          { tag: 'p', cls: `eyebrow eyebrow--${tone}`, text: verdict.badge, title: null, children: 0 },
          { tag: 'h1', cls: 'verdict-title', text: verdict.headline, title: null, children: 0 },
          { tag: 'p', cls: 'verdict-body', text: verdict.detail, title: null, children: 0 },
        ],
        `${name}: verdict`,
      );
      if (verdict.rows.length === 0) {
        assert.equal(screen.lists, 0, `${name}: no list without rows`);
      } else {
        assert.deepEqual(screen.facts, expectedFacts(verdict.rows), `${name}: facts`);
      }
      if (camera) assert.equal(screen.facts[0].items[1].text, camera, `${name}: camera row`);
      if (hint) assert.ok(screen.facts.some((f) => hint.test(f.hint ?? '')), `${name}: hint`);
      // The update panel, if any, follows the version.
      assert.deepEqual(
        screen.footer[0],
        { tag: 'span', cls: 'foot-version', text: version, title: null, children: 0 },
        `${name}: footer`,
      );
    }
    // The documents above were chosen to exercise hints and the empty list.
    assert.ok(documents.some(({ doc }) => computeVerdict(doc).rows.filter((r) => r.hint).length >= 3));
  } finally {
    await page.context().close();
  }
});

test('markup characters in the place name are shown literally, in the header and its tooltip', async () => {
  const hostile = [
    `<b>Tom & Jerry's "Bar"</b>`,
    `"><img src=x onerror="window.__injected=1">`,
    `Café &amp; Té <script>window.__injected=2</script>`,
    `' onmouseover='window.__injected=3`,
  ];
  const { page, shell, bridge } = await openPage(browser, site, {
    respond: trayOnly,
    status: replies.json({ cloudConnected: true, locationName: `  ${hostile[0]}  ` }),
  });
  try {
    for (const [i, name] of hostile.entries()) {
      if (i > 0) {
        bridge.status = replies.json({ cloudConnected: true, locationName: name });
        await nextPollSettled(page, bridge);
      }
      await until(() => shell.labels().length === 1, 'the first draw');
      const seen = await page.evaluate(() => {
        const place = document.querySelector('.head-place');
        return {
          text: place.textContent,
          title: place.getAttribute('title'),
          placeChildren: place.children.length,
          attributes: place.getAttributeNames(),
          foreign: document.querySelectorAll('#app b, #app img, #app script').length,
          injected: window.__injected ?? null,
        };
      });
      assert.deepEqual(
        seen,
        { text: name, title: name, placeChildren: 0, attributes: ['class', 'title'], foreign: 0, injected: null },
        name,
      );
    }
  } finally {
    await page.context().close();
  }
});
