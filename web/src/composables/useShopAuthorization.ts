// The accounts page's half of a shop authorisation: addresses coming back through the URL
// scheme (a second start's "deep-link-url" DOM event, the native announcement of a first
// start's own link, and that link asked for at mount), and the exchange of each new code for
// tokens on the "tokenRefreshService" connection.
import { showMessage } from './feedback'
import { addAccount } from '@/services/autoDownloadHooks'
import { logger } from '@/services/logger'
import { errorText } from '@/services/valueChecks'
import { orderServiceClient } from '@/services/orderService/orderClient'
import { exchangeTokenRequest, issuedTokenOf, type IssuedToken } from '@/services/orderService/protocol'
import { launchLinks, onReturnedLinks, parseAuthLink, type AuthLinkValues } from '@/services/shopAuthorization'
import { useAccountStore } from '@/stores/account'

export const DEEP_LINK_DOM_EVENT = 'deep-link-url'

// The links this program was started with are handed over once per page, not again each time
// the user comes back to the accounts page: their code was spent the first time.
let launchLinksTaken = false

/** Lets a test start the page afresh. */
export function forgetLaunchLinks(): void {
  launchLinksTaken = false
}

export interface ShopAuthorizationOptions {
  /** Called after an authorised account was saved, with its account key. */
  onAuthorized: (key: string) => void
  /** Whether a saved account was authorised with this code: a code is spent once exchanged. */
  isSavedCode?: (code: string) => boolean
}

export function useShopAuthorization({ onAuthorized, isSavedCode = () => false }: ShopAuthorizationOptions) {
  const handledCodes = new Set<string>()
  const accounts = useAccountStore()
  const client = orderServiceClient('tokenRefreshService')
  let stopNativeListener: (() => void) | null = null
  let stopped = false

  async function exchange(values: AuthLinkValues): Promise<void> {
    const { nick = '', token: code = '' } = values
    const reply = await client.call<{ token?: IssuedToken }>(exchangeTokenRequest(nick, code))
    if (reply.kind === 'failed' && reply.noConnection) {
      logger.error('授权失败:', reply.error)
      showMessage({ type: 'error', message: `授权失败: ${reply.error}` })
      return
    }
    const issued = reply.kind === 'ok' ? issuedTokenOf(reply.data) : null
    if (!issued) {
      showMessage({ type: 'error', message: (reply.kind === 'refused' ? reply.message : undefined) ?? '授权失败' })
      return
    }
    let key: string
    try {
      key = await accounts.addAuthorizedAccount(values, issued)
    } catch (error) {
      showMessage({ type: 'error', message: `保存账号失败: ${errorText(error)}` })
      return
    }
    await addAccount(key)
    onAuthorized(key)
  }

  /** Exchanges the code of a returned address unless this page already did. */
  async function handleLink(url: unknown): Promise<void> {
    if (typeof url !== 'string') return
    const values = parseAuthLink(url)
    logger.log('收到授权回调链接')
    if (!values.token) {
      logger.log('授权回调链接中没有授权码')
      return
    }
    if (handledCodes.has(values.token)) return
    handledCodes.add(values.token)
    if (isSavedCode(values.token)) return
    await exchange(values)
  }

  function onDomLink(event: Event): void {
    void handleLink((event as CustomEvent<unknown>).detail)
  }

  async function startListening(): Promise<void> {
    stopped = false
    const unlisten = await onReturnedLinks((urls) => {
      if (Array.isArray(urls) && urls.length) void handleLink(urls[0])
    })
    if (stopped) unlisten()
    else stopNativeListener = unlisten
    window.addEventListener(DEEP_LINK_DOM_EVENT, onDomLink)
  }

  /** The links of this program's own start, which may have been announced before anyone listened. */
  async function takeLaunchLinks(): Promise<void> {
    if (launchLinksTaken) return
    launchLinksTaken = true
    let urls: string[] | null = null
    try {
      urls = await launchLinks()
    } catch (error) {
      logger.error('获取启动链接失败:', error)
    }
    for (const url of urls ?? []) await handleLink(url)
  }

  function stopListening(): void {
    stopped = true
    stopNativeListener?.()
    stopNativeListener = null
    window.removeEventListener(DEEP_LINK_DOM_EVENT, onDomLink)
  }

  return { handledCodes, handleLink, exchange, startListening, takeLaunchLinks, stopListening }
}
