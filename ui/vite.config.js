import { defineConfig } from 'vite';

export default defineConfig({
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Fonts and scripts stay separate files: the shell serves each by path.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2020',
  },
  server: { port: 5173, strictPort: true, host: '127.0.0.1' },
});
