/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VUE_APP_BASE_API: string
  readonly VITE_ORDER_SERVICE_HOST: string
  readonly VITE_ORDER_SERVICE_PORT: string
  readonly VITE_IMAGE_HOST_BASE: string
  readonly VITE_FULL_IMAGE_HOST_BASE: string
  readonly VITE_EXPORT_STORAGE_BASE: string
  readonly VITE_VIRTUAL_NUMBER_HELP_URL: string
  readonly VITE_TB_AUTHORIZE_URL: string
  readonly VITE_DY_LOGIN_URL: string
  readonly VITE_JD_LOGIN_URL: string
  readonly VITE_AUTH_CALLBACK_URL: string
  readonly VITE_LOGO_URL: string
  readonly VITE_ICON_FONT_URL: string
  readonly VITE_TOKEN_SCRAMBLE_SALT: string
  readonly VITE_TOKEN_SCRAMBLE_MULTIPLIER: string
}

interface ImportMeta {
  readonly env: ImportMetaEnv
}

// Set by the classic inline script at the end of index.html, before any module runs.
// eslint-disable-next-line no-var -- a page-global needs a var declaration
declare var VUE_APP_BASE_API: string

// The names of the icon set's icons, listed by the build (vite.config.ts).
declare const __ICON_NAMES__: readonly string[]
