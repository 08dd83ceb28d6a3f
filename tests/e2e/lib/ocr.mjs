// Reading words off the screen, for text the page draws that the accessibility bus does not
// carry (the update panel's progress line): a screenshot of a region, enlarged and inverted for
// the dark theme, read by tesseract with its Spanish data.

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// The text in `region` ({x, y, width, height} in window coordinates, or the whole window), with
// "…" written as "..." since that is how it reads off the screen. `keep` also stores the
// screenshot as an artifact under that name.
export async function readScreen(session, windowId, { region, keep } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'ostrel-ocr-'));
  try {
    const shot = keep ? await session.screenshot(windowId, keep) : join(dir, 'shot.png');
    if (!keep) await session.exec('import', ['-window', windowId, shot]);
    const crop = region ? ['-crop', `${region.width}x${region.height}+${region.x}+${region.y}`, '+repage'] : [];
    const prepared = join(dir, 'prepared.png');
    await session.exec('convert', [shot, ...crop, '-resize', '300%', '-colorspace', 'Gray', '-negate', prepared]);
    const { stdout } = await session.exec('tesseract', [prepared, '-', '-l', 'spa', '--psm', '6'], { timeout: 60000 });
    return stdout.replace(/\u2026/g, '...').replace(/[ \t]+/g, ' ').trim();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
