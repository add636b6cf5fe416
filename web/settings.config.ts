// Build-time check of the env files: a missing or malformed setting stops the build instead of
// reaching the page as undefined or NaN.

const REQUIRED = [
  'VUE_APP_BASE_API',
  'VITE_ORDER_SERVICE_HOST',
  'VITE_ORDER_SERVICE_PORT',
  'VITE_IMAGE_HOST_BASE',
  'VITE_FULL_IMAGE_HOST_BASE',
  'VITE_EXPORT_STORAGE_BASE',
  'VITE_VIRTUAL_NUMBER_HELP_URL',
  'VITE_TB_AUTHORIZE_URL',
  'VITE_DY_LOGIN_URL',
  'VITE_JD_LOGIN_URL',
  'VITE_AUTH_CALLBACK_URL',
  'VITE_LOGO_URL',
  'VITE_ICON_FONT_URL',
  'VITE_TOKEN_SCRAMBLE_SALT',
  'VITE_TOKEN_SCRAMBLE_MULTIPLIER',
]

export function checkSettings(mode: string, env: Record<string, string>): void {
  const problems = REQUIRED.filter((name) => !env[name]?.trim()).map((name) => `${name} is missing`)
  const port = env.VITE_ORDER_SERVICE_PORT
  if (port && !(/^\d+$/.test(port) && Number(port) >= 1 && Number(port) <= 65535)) {
    problems.push(`VITE_ORDER_SERVICE_PORT must be a port number, not "${port}"`)
  }
  const salt = env.VITE_TOKEN_SCRAMBLE_SALT
  if (salt && !/^[\x20-\x7e]{27}$/.test(salt)) {
    problems.push('VITE_TOKEN_SCRAMBLE_SALT must be 27 printable ASCII characters')
  }
  const multiplier = env.VITE_TOKEN_SCRAMBLE_MULTIPLIER
  if (multiplier && !(/^\d+$/.test(multiplier) && Number(multiplier) <= 0xffffffff)) {
    problems.push(`VITE_TOKEN_SCRAMBLE_MULTIPLIER must be a 32-bit unsigned number, not "${multiplier}"`)
  }
  if (problems.length) {
    throw new Error(`page settings for mode "${mode}": ${problems.join('; ')}`)
  }
}
