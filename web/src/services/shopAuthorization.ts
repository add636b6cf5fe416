// The shop platforms' authorisation and sign-in pages, the program's URL scheme through which
// the callback page hands the address back, and the reading of that address. Returned
// addresses carry an authorisation code: nothing here logs one.
import { AUTH_CALLBACK_URL, DY_LOGIN_URL, JD_LOGIN_URL, TB_AUTHORIZE_URL } from '@/settings'
import { createWindow, deepLink, opener, type UnlistenFn } from '@/native'
import { logger } from '@/services/logger'

export const APP_KEY = '58173620'
const SCHEME = 'velmor-58173620'

/** Registers the program's URL scheme; a failure is only logged. */
export async function registerAuthorizationScheme(): Promise<void> {
  try {
    await deepLink.register(SCHEME)
    console.log('协议注册成功')
  } catch (error) {
    console.log('协议注册失败:', error)
  }
}

/** Follows the addresses a second start of the program hands over through the scheme. */
export function onReturnedLinks(callback: (urls: string[]) => void): Promise<UnlistenFn> {
  return deepLink.onOpenUrl(callback)
}

/** The addresses this program was started with; rejects when the native side cannot say. */
export function launchLinks(): Promise<string[] | null> {
  return deepLink.getCurrent()
}

export const SHOP_TYPE_LABELS: Record<string, string> = { tb: '淘天店', dy: '抖音店', jd: '京东店' }

/** A card's type label: anything but "tb" and "dy" shows as a JD shop. */
export function shopTypeLabel(type?: string): string {
  return type === 'tb' || type === 'dy' ? SHOP_TYPE_LABELS[type]! : SHOP_TYPE_LABELS.jd!
}

export function taobaoAuthorizeUrl(): string {
  const query = new URLSearchParams({
    response_type: 'code',
    client_id: APP_KEY,
    redirect_uri: `${AUTH_CALLBACK_URL}?redirect_param=redirectApp`,
    state: 'velmor',
    view: 'web',
  })
  return `${TB_AUTHORIZE_URL}?${query.toString()}`
}

/** The page opened for a shop type, or null for a type the page does not know. */
export function authorizationPageUrl(type: string): string | null {
  switch (type) {
    case 'tb':
      return taobaoAuthorizeUrl()
    case 'dy':
      return DY_LOGIN_URL
    case 'jd':
      return JD_LOGIN_URL
    default:
      return null
  }
}

/** Opens the type's page in the system browser, or in a window of its own when that fails. */
export async function openAuthorizationPage(type: string): Promise<void> {
  const url = authorizationPageUrl(type)
  if (!url) {
    logger.log('未知的登录类型:', type)
    return
  }
  try {
    await opener.openUrl(url)
  } catch (error) {
    logger.log('打开浏览器失败:', error)
    createWindow(`auth-${Date.now()}`, { url, title: SHOP_TYPE_LABELS[type], width: 1000, height: 700, center: true })
  }
}

export interface AuthLinkValues {
  nick?: string
  token?: string
  type?: string
  seller_id?: string
}

/**
 * The values of a returned address: the text after its first "?" (up to a following "?") read
 * as a URL query ("+" as blank, percent escapes decoded, the last of a repeated member).
 */
export function parseAuthLink(url: string): AuthLinkValues {
  const start = url.indexOf('?')
  if (start === -1) return {}
  const query = url.substring(start + 1).split('?')[0]!
  try {
    const params = new URLSearchParams(query)
    const values: AuthLinkValues = {}
    for (const name of ['nick', 'token', 'type', 'seller_id'] as const) {
      const all = params.getAll(name)
      if (all.length) values[name] = all[all.length - 1]
    }
    return values
  } catch (error) {
    logger.error('解析URL时出错:', error)
    return {}
  }
}
