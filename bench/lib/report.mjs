// The Markdown table of a bench run. Goals are shown beside the figures; nothing is asserted.

import { MiB, range, ratio, summarize, times } from './stats.mjs';

const yes = (ok) => (ok === null ? '' : ok ? 'yes' : 'no');

function row(cells) {
  return `| ${cells.join(' | ')} |`;
}

// One figure of the three window contenders: value ranges, ratios to the bare window, goal.
// Unless `met` says otherwise, a ratio goal is met when Ostrel keeps under it and the Chromium
// app comes out far above Ostrel: at least FAR times its figure.
const FAR = 1.5;
function windowRow(label, values, { digits = 0, scale = 1, goal = '', goalRatio = null, met: judge = null } = {}) {
  const s = Object.fromEntries(Object.entries(values).map(([k, v]) => [k, summarize(v.map((x) => x / scale))]));
  const ours = ratio(s.ours, s.bare);
  const chromium = ratio(s.chromium, s.bare);
  let met = null;
  if (judge) met = judge(s);
  else if (goalRatio !== null && ours !== null) met = ours <= goalRatio && (chromium === null || chromium >= FAR * ours);
  return row([label, range(s.ours, digits), range(s.bare, digits), times(ours), range(s.chromium, digits), times(chromium), goal, yes(met)]);
}

// One figure of the program against the bare window, hidden and shown side by side; each goal
// judges the median of its own state.
function livesRow(label, results, f, { digits = 0, scale = 1, hidden = null, shown = null } = {}) {
  const s = (k) => summarize((results[k]?.[f] ?? []).map((x) => x / scale));
  const cells = [label];
  for (const [ours, bare, goal] of [['oursHidden', 'bareHidden', hidden], ['ours', 'bare', shown]]) {
    const o = s(ours);
    const b = s(bare);
    const r = ratio(o, b);
    cells.push(range(o, digits), range(b, digits), times(r), goal?.text ?? '', goal ? yes(o ? goal.met(o.median, r) : null) : '');
  }
  return row(cells);
}

// Mappings whose PSS differs by at least 64 KiB between two main processes, largest first; the
// program's and the bare window's own executables count as one line.
function mappingDifference(ours, bare, limit = 16) {
  if (!ours || !bare) return [];
  const key = (name) => (/\/(ostrel-desktop|bench-bare-window)$/.test(name) ? '(the executable)' : name);
  const sum = (m) => {
    const out = new Map();
    for (const [name, bytes] of m) out.set(key(name), (out.get(key(name)) ?? 0) + bytes);
    return out;
  };
  const o = sum(ours);
  const b = sum(bare);
  const names = new Set([...o.keys(), ...b.keys()]);
  return [...names]
    .map((name) => ({ name, ours: Math.round((o.get(name) ?? 0) / 1024), bare: Math.round((b.get(name) ?? 0) / 1024) }))
    .filter((m) => Math.abs(m.ours - m.bare) >= 64)
    .sort((x, y) => Math.abs(y.ours - y.bare) - Math.abs(x.ours - x.bare))
    .slice(0, limit);
}

export function renderReport({ meta, settings, sizes, starts, steady, micro, notes }) {
  const out = [];
  out.push('# Ostrel desktop — benchmarks', '');
  out.push(`- Date: ${meta.date}`);
  out.push(`- Commit: ${meta.commit}`);
  out.push(`- Machine: ${meta.machine}`);
  out.push(`- Load average (1 min) at start / end: ${meta.loadStart} / ${meta.loadEnd}`);
  out.push(`- Web engines: WebKitGTK ${meta.webkit}; ${meta.chromium}`);
  out.push(`- Settings: ${settings.describe}`);
  out.push(`- Time spent measuring (the build not included): ${meta.totalMinutes} min`);
  out.push('');
  out.push('Every figure is min – median – max over the runs; a ratio is median over median against the bare');
  out.push('WebKitGTK window measured in the same run (below 1 is better than the bare window). Goals are shown,');
  out.push('not asserted.', '');

  out.push('## The program against the bare WebKitGTK window and the Chromium app', '');
  out.push(row(['Figure', 'Ostrel', 'Bare window', 'Ostrel ÷ bare', 'Chromium app', 'Chromium ÷ bare', 'Goal', 'Met']));
  out.push(row(Array(8).fill('---')));
  const copies = settings.copies === 1 ? '1 copy' : `${settings.copies} copies`;
  const st = (f) => Object.fromEntries(['ours', 'bare', 'chromium'].map((c) => [c, starts[c]?.[f] ?? []]));
  out.push(windowRow(`Start: exec → first GET /status (ms; ${settings.startRuns} runs)`, st('status'), { goal: '≤ 1.15×, Chromium far above', goalRatio: 1.15 }));
  out.push(windowRow(`Start: exec → window mapped (ms; ${settings.startRuns} runs)`, st('mapped'), { goal: '≤ 1.15×, Chromium far above', goalRatio: 1.15 }));
  const sd = (f) => Object.fromEntries(['ours', 'bare', 'chromium'].map((c) => [c, steady.results[c]?.[f] ?? []]));
  out.push(windowRow(`Memory: PSS after ${settings.memorySeconds} s of polling (MiB; ${copies})`, sd('pss'), { digits: 1, scale: MiB, goal: '≤ 1.05×, Chromium far above', goalRatio: 1.05 }));
  out.push(windowRow(`Memory: private (USS) at the same moment (MiB)`, sd('uss'), { digits: 1, scale: MiB }));
  out.push(windowRow(`CPU: seconds over ${settings.cpuSeconds} s of polling (${copies})`, sd('cpu'), { digits: 2, goal: '≤ 1.0×, Chromium far above', goalRatio: 1.0 }));
  out.push(windowRow(`CPU: average share of one core (%)`, sd('cpuPercent'), { digits: 3 }));
  out.push(windowRow(`Polls seen during the CPU window (per copy)`, sd('polls'), { digits: 0 }));
  const exeRatio = sizes.exe / sizes.bareExe;
  out.push(row(['Size: stripped executable (MB)', (sizes.exe / 1e6).toFixed(2), (sizes.bareExe / 1e6).toFixed(2), times(exeRatio), '', '', '< 2 MB', yes(sizes.exe < 2e6)]));
  out.push(row(['Size: whole bundle as built (MB)', (sizes.bundle / 1e6).toFixed(2), (sizes.bareExeUnstripped / 1e6).toFixed(2), times(sizes.bundle / sizes.bareExeUnstripped), '', '', '', '']));
  out.push('');
  const failures = [];
  for (const [k, v] of Object.entries(starts)) for (const f of v.failures) failures.push(`start of ${k}: ${f}`);
  for (const [k, v] of Object.entries(steady.results)) for (const f of v.failures) failures.push(`steady run of ${k}: ${f}`);
  out.push(`Polls that reached the bridge during the CPU window: ${steady.polls} (${steady.attributed} traced to their program); the page asks every 3 s.`);
  if (failures.length) out.push('', 'Runs that failed (left out of the figures):', ...failures.map((f) => `- ${f}`));
  out.push('');

  if (steady.results.oursHidden || steady.results.bareHidden) {
    const r = steady.results;
    out.push('## As it lives: window hidden (started with --autostart) and shown, against the bare window in the same state', '');
    out.push('Measured in the same steady run as above. The program\'s own share: its process tree without its bridge service.', '');
    out.push(row(['Figure', 'Hidden: Ostrel', 'Hidden: bare', 'Ostrel ÷ bare', 'Goal', 'Met', 'Shown: Ostrel', 'Shown: bare', 'Ostrel ÷ bare', 'Goal', 'Met']));
    out.push(row(Array(11).fill('---')));
    const memoryGoal = { text: '≤ 1.05×', met: (_, x) => x !== null && x <= 1.05 };
    out.push(livesRow(`CPU: average share of one core over ${settings.cpuSeconds} s (%)`, r, 'cpuPercent', { digits: 3,
      hidden: { text: '< 0.1 %', met: (m) => m < 0.1 }, shown: { text: '≤ 1.0×', met: (_, x) => x !== null && x <= 1.0 } }));
    out.push(livesRow(`CPU: seconds over ${settings.cpuSeconds} s`, r, 'cpu', { digits: 2 }));
    out.push(livesRow(`Memory: PSS after ${settings.memorySeconds} s of polling (MiB)`, r, 'pss', { digits: 1, scale: MiB, hidden: memoryGoal, shown: memoryGoal }));
    out.push(livesRow('Memory: private (USS) at the same moment (MiB)', r, 'uss', { digits: 1, scale: MiB }));
    out.push(livesRow('Polls seen during the CPU window (per copy)', r, 'polls'));
    out.push('');
    out.push('Where it goes, process by process (the window\'s own process, WebKit\'s web process, its network process):', '');
    out.push(row(['Figure', 'Hidden: Ostrel', 'Hidden: bare', 'Ostrel ÷ bare', '', '', 'Shown: Ostrel', 'Shown: bare', 'Ostrel ÷ bare', '', '']));
    out.push(row(Array(11).fill('---')));
    const processes = [['main', 'main process'], ['web', 'web process'], ['network', 'network process']];
    for (const [role, name] of processes) out.push(livesRow(`CPU seconds, ${name}`, r, `cpu_${role}`, { digits: 2 }));
    for (const [role, name] of processes) out.push(livesRow(`PSS (MiB), ${name}`, r, `pss_${role}`, { digits: 1, scale: MiB }));
    out.push('');
    const added = mappingDifference(r.oursHidden?.mappings, r.bareHidden?.mappings);
    if (added.length) {
      out.push('What the main process maps beyond the bare window\'s, window hidden (one copy each; PSS in KiB, largest differences):', '');
      out.push(row(['Mapping', 'Ostrel', 'Bare window', 'Difference']));
      out.push(row(Array(4).fill('---')));
      for (const m of added) out.push(row([m.name, m.ours, m.bare, m.ours - m.bare]));
      out.push('');
    }
  }

  out.push('## Micro-benchmarks', '');
  out.push(row(['Figure', 'Ostrel', 'Reference', 'Ostrel ÷ reference', 'Goal', 'Met']));
  out.push(row(Array(6).fill('---')));
  const k = micro.kill;
  if (k) {
    const ms = summarize(k.ms);
    const surv = summarize(k.survivors);
    out.push(row([`kill_sidecar on a bridge with ${k.size} descendants (ms; ${k.ms.length} runs)`, range(ms, 1), '', '', '< 100 ms', yes(ms.median < 100)]));
    out.push(row(['Descendants still running when it returns', range(surv, 0), '', '', '0', yes(surv.max === 0)]));
  }
  const v = micro.verify;
  if (v) {
    const o = summarize(v.ours);
    const m = summarize(v.minisign);
    const r = ratio(o, m);
    out.push(row([`Signature check of ${v.mib} MiB (MB/s; ${v.ours.length} runs each)`, range(o, 0), `minisign -V: ${range(m, 0)}`, times(r), '≥ 0.95×', yes(r !== null && r >= 0.95)]));
    const oc = summarize(v.oursCpu ?? []);
    const mc = summarize(v.minisignCpu ?? []);
    if (oc && mc) out.push(row(['CPU seconds of that check (user + system)', range(oc, 2), `minisign -V: ${range(mc, 2)}`, times(ratio(oc, mc)), '', '']));
  }
  const d = micro.download;
  if (d) {
    const o = summarize(d.ours);
    const c = summarize(d.curl);
    const r = ratio(o, c);
    const g = summarize(d.growthMiB);
    out.push(row([`Download of ${d.mib} MiB over loopback HTTPS, signature checked (MB/s; ${d.ours.length} runs each)`, range(o, 0), `curl: ${range(c, 0)}`, times(r), '≥ 0.9×', yes(r !== null && r >= 0.9)]));
    const oc = summarize(d.oursCpu ?? []);
    const cc = summarize(d.curlCpu ?? []);
    if (oc && cc) out.push(row(['CPU seconds of that download (user + system)', range(oc, 2), `curl: ${range(cc, 2)}`, times(ratio(oc, cc)), '', '']));
    const so = summarize(d.serverCpu?.ours ?? []);
    const sc = summarize(d.serverCpu?.curl ?? []);
    if (so && sc) out.push(row(['CPU seconds of the loopback HTTPS server meanwhile', range(so, 2), `curl: ${range(sc, 2)}`, times(ratio(so, sc)), '', '']));
    out.push(row(['Peak memory growth during that download (MiB)', range(g, 1), '', '', '< 16 MiB', yes(g.max < 16)]));
  }
  const p = micro.page;
  if (p) {
    const draw = summarize(p.drawMs);
    const growth = (p.heapAfter - p.heapBefore) / MiB;
    out.push(row([`Draw of the status screen, "${p.scenario}" (ms; ${p.drawMs.length} draws, Chromium)`, range(draw, 2), '', '', '', '']));
    out.push(row([`JS heap after ${p.polls} polls of the steady bridge (MiB, Chromium)`, (p.heapAfter / MiB).toFixed(2), `after 100 polls: ${(p.heapBefore / MiB).toFixed(2)}`, '', 'growth ≤ 1 MiB', yes(growth <= 1)]));
    out.push(row(['JS heap growth over those polls (KiB)', (growth * 1024).toFixed(0), '', '', '≤ 1024 KiB', yes(growth <= 1)]));
    if (p.failedPolls) out.push('', `${p.failedPolls} of those polls failed.`);
  }
  out.push('');
  if (notes.length) out.push('## Notes', '', ...notes.map((n) => `- ${n}`), '');
  return out.join('\n');
}
