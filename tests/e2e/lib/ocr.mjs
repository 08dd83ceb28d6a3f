// Reading words off the screen, for what the accessibility bus does not carry (the update
// panel's progress line) or shows too briefly to be read there: a screenshot, enlarged and
// inverted for the dark theme, read by tesseract with its Spanish data.

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// The text of a screenshot `file` (or of a new one of `windowId`, kept as an artifact named
// `keep` when given), within `region` ({x, y, width, height}) if given. "…" comes back as "...",
// the way it reads off the screen.
export async function readScreen(session, { file, windowId, region, keep } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'ostrel-ocr-'));
  try {
    let shot = file;
    if (!shot && keep) shot = await session.screenshot(windowId, keep);
    if (!shot) {
      shot = join(dir, 'shot.png');
      await session.exec('import', ['-window', windowId, shot]);
    }
    const crop = region ? ['-crop', `${region.width}x${region.height}+${region.x}+${region.y}`, '+repage'] : [];
    const prepared = join(dir, 'prepared.png');
    await session.exec('convert', [shot, ...crop, '-resize', '300%', '-colorspace', 'Gray', '-negate', prepared]);
    const { stdout } = await session.exec('tesseract', [prepared, '-', '-l', 'spa', '--psm', '6'], { timeout: 60000 });
    return stdout.replace(/\u2026/g, '...').replace(/[ \t]+/g, ' ').trim();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
