import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';
import { noticePages } from './build/notices.js';
import { pageFont } from './build/page-font.js';
import { keepPageStyles } from './build/page-styles.js';

// The kit's small pictures (wordmark, checkbox boxes) travel inside the stylesheet; every other
// file keeps a file of its own.
const inlineKitImages = (file) => /[\\/]src[\\/]kit[\\/]images[\\/]/.test(file);

export default defineConfig({
  plugins: [react(), noticePages(), keepPageStyles(), pageFont()],
  base: '/',
  css: {
    modules: { generateScopedName: '[local]_[hash:base64:5]' },
  },
  build: {
    assetsInlineLimit: inlineKitImages,
    // Every page's rules stay in the one stylesheet that the document links; the pages' scripts
    // are split by route (see the router).
    cssCodeSplit: false,
    // A page's script asks for what it imports itself; the engine does not use preload links
    // (it reads such files twice and warns about each).
    modulePreload: false,
    chunkSizeWarningLimit: 2048,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/main-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: (info) =>
          info.names && info.names.some((n) => n.endsWith('.css')) ? 'assets/main-[hash][extname]' : 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'node',
    include: ['tests/**/*.test.js'],
  },
});
