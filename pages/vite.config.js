import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';
import { noticePages } from './build/notices.js';

// The kit's small pictures (wordmark, checkbox boxes) travel inside the stylesheet; every other
// file keeps a file of its own.
const inlineKitImages = (file) => /[\\/]src[\\/]kit[\\/]images[\\/]/.test(file);

export default defineConfig({
  plugins: [react(), noticePages()],
  base: '/',
  css: {
    modules: { generateScopedName: '[local]_[hash:base64:5]' },
  },
  build: {
    assetsInlineLimit: inlineKitImages,
    // One script for the whole application, by design.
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
