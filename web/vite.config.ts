import { fileURLToPath, URL } from 'node:url'
import { defineConfig, loadEnv } from 'vite'
import vue from '@vitejs/plugin-vue'
import Components from 'unplugin-vue-components/vite'
import { ElementPlusResolver } from 'unplugin-vue-components/resolvers'
import type { ComponentResolver } from 'unplugin-vue-components'
import { icons } from '@element-plus/icons-vue/global'
import { checkSettings } from './settings.config.ts'
import { pageDefences } from './pagePolicy.config.ts'

// A template's `<Close />` imports that icon where it is used, so a view draws its icons without
// waiting for the chunk that registers all of them under their names.
const iconNames = new Set(Object.keys(icons))
const iconResolver: ComponentResolver = {
  type: 'component',
  resolve: (name) => (iconNames.has(name) ? { name, from: '@element-plus/icons-vue' } : undefined),
}

// The page is served from the program's embedded files under their own origin, so asset
// addresses stay root-relative. `VUE_APP_BASE_API` reaches the page as a global set by a script
// file of its own, under the page's content-security policy.
export default defineConfig(({ mode }) => {
  const root = fileURLToPath(new URL('.', import.meta.url))
  const env = loadEnv(mode, root, ['VITE_', 'VUE_APP_'])
  checkSettings(mode, env)
  return {
    plugins: [
      vue(),
      ...pageDefences(env),
      // Each widget the templates use is imported with its own style where it is used, instead of
      // the whole library and its whole stylesheet before the first drawing.
      Components({
        dts: false,
        dirs: [],
        resolvers: [ElementPlusResolver({ importStyle: 'css' }), iconResolver],
      }),
    ],
    // The icon names that the page registers before their chunk is loaded.
    define: { __ICON_NAMES__: JSON.stringify([...iconNames]) },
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
