import { fileURLToPath } from 'node:url'
import { mergeConfig, defineConfig, configDefaults } from 'vitest/config'
import viteConfig from './vite.config.ts'

export default defineConfig((env) =>
  mergeConfig(
    viteConfig(env),
    defineConfig({
      test: {
        environment: 'jsdom',
        setupFiles: ['./vitest.setup.ts'],
        // The first test of a file loads the widget library; ctest runs this beside the native
        // and end-to-end suites, so a loaded machine gets generous limits.
        testTimeout: 60_000,
        hookTimeout: 60_000,
        maxWorkers: 4,
        exclude: [...configDefaults.exclude, 'e2e/**'],
        root: fileURLToPath(new URL('./', import.meta.url)),
        server: {
          deps: {
            inline: ['element-plus'],
          },
        },
      },
    }),
  ),
)
