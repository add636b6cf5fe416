import { fileURLToPath, URL } from 'node:url'
import { defineConfig, loadEnv } from 'vite'
import vue from '@vitejs/plugin-vue'
import { checkSettings } from './settings.config.ts'

// The page is served from the program's embedded files under their own origin, so asset
// addresses stay root-relative. `VUE_APP_` settings reach index.html (%VUE_APP_BASE_API%).
export default defineConfig(({ mode }) => {
  const root = fileURLToPath(new URL('.', import.meta.url))
  checkSettings(mode, loadEnv(mode, root, ['VITE_', 'VUE_APP_']))
  return {
    plugins: [vue()],
    envPrefix: ['VITE_', 'VUE_APP_'],
    resolve: {
      alias: {
        '@': fileURLToPath(new URL('./src', import.meta.url)),
      },
    },
    server: {
      host: '127.0.0.1',
      port: 1420,
      strictPort: true,
    },
    build: {
      // One inline asset limit for every build, so the product icon stays a file of its own.
      assetsInlineLimit: 4096,
      chunkSizeWarningLimit: 2000,
    },
  }
})
