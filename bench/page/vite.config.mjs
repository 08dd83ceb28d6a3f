// The benchmark page is bundled like the page itself (ui/vite.config.js).
export default {
  base: './',
  logLevel: 'warn',
  build: {
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2020',
  },
};
