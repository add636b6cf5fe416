// Fixed addresses of the services the page works with, one set per build mode (.env.<mode>).
const env = import.meta.env

/** The order service's TCP endpoint, shared by every named order-service connection. */
export const ORDER_SERVICE_HOST = env.VITE_ORDER_SERVICE_HOST
export const ORDER_SERVICE_PORT = Number(env.VITE_ORDER_SERVICE_PORT)

export const IMAGE_HOST_BASE = env.VITE_IMAGE_HOST_BASE
export const FULL_IMAGE_HOST_BASE = env.VITE_FULL_IMAGE_HOST_BASE
export const EXPORT_STORAGE_BASE = env.VITE_EXPORT_STORAGE_BASE
export const VIRTUAL_NUMBER_HELP_URL = env.VITE_VIRTUAL_NUMBER_HELP_URL

/** Shop platforms' authorisation and sign-in pages, and the maker's callback page. */
export const TB_AUTHORIZE_URL = env.VITE_TB_AUTHORIZE_URL
export const DY_LOGIN_URL = env.VITE_DY_LOGIN_URL
export const JD_LOGIN_URL = env.VITE_JD_LOGIN_URL
export const AUTH_CALLBACK_URL = env.VITE_AUTH_CALLBACK_URL

/** Product logo, already sized 42 × 42 by the image host. */
export const LOGO_URL = env.VITE_LOGO_URL
/** Stylesheet of the icon font whose glyphs the side bar shows. */
export const ICON_FONT_URL = env.VITE_ICON_FONT_URL


/** Fixed inputs of the token scrambler's key; changing either makes stored tokens unreadable. */
export const TOKEN_SCRAMBLE_SALT = env.VITE_TOKEN_SCRAMBLE_SALT
export const TOKEN_SCRAMBLE_MULTIPLIER = Number(env.VITE_TOKEN_SCRAMBLE_MULTIPLIER)
