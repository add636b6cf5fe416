// The built page's own defences: a content-security policy that runs only the page's script
// files (no inline script, no eval), and the page-global settings in a classic script file of
// their own instead of an inline one. Pictures and the icon font come from the configured hosts;
// item and tile pictures come at whatever address the order service names, https or http.
import type { Plugin } from 'vite'

export const SETTINGS_SCRIPT = 'page-settings.js'

function originOf(url: string): string {
  return new URL(url).origin
}

/** The policy of the built page, from the build mode's settings. */
export function pagePolicy(env: Record<string, string>): string {
  const pictures = [env.VITE_IMAGE_HOST_BASE, env.VITE_FULL_IMAGE_HOST_BASE, env.VITE_LOGO_URL].map((url) => originOf(url!))
  const iconFont = originOf(env.VITE_ICON_FONT_URL!)
  const sources: Record<string, string[]> = {
    'default-src': ["'self'"],
    'script-src': ["'self'"],
    // Element Plus places its widgets with inline styles.
    'style-src': ["'self'", "'unsafe-inline'", iconFont],
    'img-src': ["'self'", 'data:', 'blob:', 'https:', 'http:', ...pictures],
    'font-src': ["'self'", 'data:', iconFont],
    'connect-src': ["'self'"],
    'object-src': ["'none'"],
    'base-uri': ["'self'"],
  }
  return Object.entries(sources)
    .map(([directive, list]) => `${directive} ${[...new Set(list)].join(' ')}`)
    .join('; ')
}

/** The classic script that sets the page-global `VUE_APP_BASE_API` before any module runs. */
export function settingsScript(env: Record<string, string>): string {
  return `var VUE_APP_BASE_API = ${JSON.stringify(env.VUE_APP_BASE_API)}\n`
}

export function pageDefences(env: Record<string, string>): Plugin[] {
  return [
    {
      name: 'kvt-page-settings',
      configureServer(server) {
        server.middlewares.use(`/${SETTINGS_SCRIPT}`, (_request, response) => {
          response.setHeader('Content-Type', 'text/javascript')
          response.end(settingsScript(env))
        })
      },
      generateBundle() {
        this.emitFile({ type: 'asset', fileName: SETTINGS_SCRIPT, source: settingsScript(env) })
      },
    },
    {
      // Only the build: the development server injects scripts of its own.
      name: 'kvt-page-policy',
      apply: 'build',
      transformIndexHtml: () => [
        { tag: 'meta', attrs: { 'http-equiv': 'Content-Security-Policy', content: pagePolicy(env) }, injectTo: 'head-prepend' },
      ],
    },
  ]
}
