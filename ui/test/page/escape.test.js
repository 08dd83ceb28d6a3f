import { test } from 'node:test';
import assert from 'node:assert/strict';
import { escapeHtml } from '../../src/page/escape.js';

const cases = {
  valid: [
    { input: 'Tu negocio', expect: 'Tu negocio' },
    { input: 'Panadería Núñez · 3 cámaras…', expect: 'Panadería Núñez · 3 cámaras…' },
    { input: '', expect: '' },
    { input: 42, expect: '42' },
  ],
  absent: [
    { input: undefined, expect: '' },
    { input: null, expect: '' },
  ],
  hostile: [
    { input: '<script>alert(1)</script>', expect: '&lt;script&gt;alert(1)&lt;/script&gt;' },
    { input: '" onmouseover="x', expect: '&quot; onmouseover=&quot;x' },
    { input: "' autofocus onfocus='x", expect: '&#39; autofocus onfocus=&#39;x' },
    { input: 'A & B', expect: 'A &amp; B' },
    // Already-escaped text is escaped again, never passed through.
    { input: '&lt;b&gt;', expect: '&amp;lt;b&amp;gt;' },
    { input: '<<>>&&""\'\'', expect: '&lt;&lt;&gt;&gt;&amp;&amp;&quot;&quot;&#39;&#39;' },
  ],
};

for (const [group, rows] of Object.entries(cases)) {
  test(`escapeHtml: ${group}`, () => {
    for (const { input, expect } of rows) {
      assert.equal(escapeHtml(input), expect, JSON.stringify(input));
    }
  });
}
