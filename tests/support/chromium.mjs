// Debian's Chromium as the page's browser tests and the benchmarks start it: no sandbox (tests
// run as root), no GPU (Xvfb or headless), and nothing that would reach the network on its own.

export const CHROMIUM = '/usr/bin/chromium';
export const CHROMIUM_FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
