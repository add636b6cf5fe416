// Keeps the shop accounts usable without the user: every five minutes each account's age is
// checked, and one in the last fifteen minutes of its two-hour lifetime gets new tokens for
// its refresh token. Runs in the main window's page only, started by the root component.
import { logger } from '@/services/logger'
import { OrderServiceClient } from '@/services/orderService/orderClient'
import { issuedTokenOf, refreshTokenRequest, type IssuedToken } from '@/services/orderService/protocol'
import { orderServiceSession, type TcpSession } from '@/services/orderService/tcpSession'
import type { AccountRecord } from '@/services/files/accountFile'

const LIFETIME_MS = 7_200_000
const START_DELAY_MS = 1_000

/** The account store as the service uses it; whoever starts the service hands it over. */
export interface AccountTable {
  readonly accounts: Record<string, AccountRecord>
  loadAccounts(): Promise<boolean>
  updateAccountToken(nick: string, record: AccountRecord): Promise<boolean>
}

export class TokenRefreshService {
  readonly checkInterval = 300_000
  readonly refreshThreshold = 900_000
  refreshSession: TcpSession | null = null
  refreshInterval: ReturnType<typeof setInterval> | null = null

  constructor(
    readonly accountStore: AccountTable,
    private readonly openSession: () => TcpSession = () => orderServiceSession('tokenRefreshService'),
  ) {}

  async init(): Promise<void> {
    logger.log('🔄 Token刷新服务初始化...')
    this.refreshSession = this.openSession()
    await new Promise((resolve) => setTimeout(resolve, START_DELAY_MS))
    await this.accountStore.loadAccounts()
    this.startAutoRefresh()
    logger.log('✅ Token刷新服务启动成功')
  }

  startAutoRefresh(): void {
    void this.checkAndRefreshTokens()
    this.refreshInterval = setInterval(() => void this.checkAndRefreshTokens(), this.checkInterval)
    logger.log(`⏰ Token自动刷新已启动，每${this.checkInterval / 60_000}分钟检查一次`)
  }

  stopAutoRefresh(): void {
    if (this.refreshInterval === null) return
    clearInterval(this.refreshInterval)
    this.refreshInterval = null
    logger.log('🛑 Token自动刷新已停止')
  }

  async checkAndRefreshTokens(): Promise<void> {
    logger.log('🔍 检查token过期情况...')
    const accounts = Object.values(this.accountStore.accounts)
    if (accounts.length === 0) {
      logger.log('📭 没有需要检查的账号')
      return
    }
    let refreshed = 0
    let failed = 0
    for (const account of accounts) {
      try {
        const remaining = (account.lastLoginTime as number) + LIFETIME_MS - Date.now()
        const minutes = Math.round(remaining / 60_000)
        if (remaining > 0 && remaining < this.refreshThreshold) {
          logger.log(`🔄 账号 ${account.nick} 即将过期，剩余${minutes}分钟，开始刷新...`)
          if (await this.refreshAccountToken(account)) refreshed += 1
          else failed += 1
        } else if (remaining <= 0) {
          logger.log(`⚠️ 账号 ${account.nick} 已过期`)
        } else {
          logger.log(`✅ 账号 ${account.nick} 正常，剩余${minutes}分钟`)
        }
      } catch (error) {
        logger.error(`❌ 检查账号 ${account.nick} 时出错:`, error)
        failed += 1
      }
    }
    logger.log(`📊 Token检查完成: ${refreshed}个已刷新，${failed}个失败`)
  }

  async refreshAccountToken(account: AccountRecord): Promise<boolean> {
    try {
      if (!account.refresh_token) {
        logger.log(`❌ 账号 ${account.nick} 没有refresh_token`)
        return false
      }
      logger.log(`🔄 刷新账号 ${account.nick} 的token...`)
      if (!this.refreshSession) this.refreshSession = this.openSession()
      const reply = await new OrderServiceClient(this.refreshSession).call<{ token?: IssuedToken }>(
        refreshTokenRequest(account.refresh_token, account.app_key ?? ''),
        'token',
      )
      if (reply.kind === 'failed' && reply.noConnection) {
        logger.error(`❌ 刷新账号 ${account.nick} token时出错:`, reply.error)
        return false
      }
      const issued = reply.kind === 'ok' ? issuedTokenOf(reply.data) : null
      if (!issued) {
        logger.log(`❌ 账号 ${account.nick} token刷新失败:`, (reply.kind === 'refused' ? reply.message : undefined) ?? '刷新失败')
        return false
      }
      const record: AccountRecord = {
        ...account,
        expires_in: issued.expires_in,
        app_key: issued.app_key ?? account.app_key,
        access_token: issued.access_token,
        refresh_token: issued.refresh_token,
        token_type: issued.token_type,
        lastLoginTime: Date.now(),
      }
      await this.accountStore.updateAccountToken(account.nick, record)
      logger.log(`✅ 账号 ${account.nick} token刷新成功`)
      return true
    } catch (error) {
      logger.error(`❌ 刷新账号 ${account.nick} token时出错:`, error)
      return false
    }
  }

  async refreshAllTokens(): Promise<{ successCount: number; failCount: number }> {
    logger.log('🔄 手动刷新所有账号token...')
    let successCount = 0
    let failCount = 0
    for (const account of Object.values(this.accountStore.accounts)) {
      if (await this.refreshAccountToken(account)) successCount += 1
      else failCount += 1
    }
    logger.log(`📊 手动刷新完成: ${successCount}成功，${failCount}失败`)
    return { successCount, failCount }
  }

  destroy(): void {
    this.stopAutoRefresh()
    void this.refreshSession?.close()
    this.refreshSession = null
    logger.log('🗑️ Token刷新服务已销毁')
  }
}

let instance: TokenRefreshService | null = null

/** The page's one refresh service, created at first use with the account store handed to it. */
export function getTokenRefreshService(accounts: AccountTable): TokenRefreshService {
  instance ??= new TokenRefreshService(accounts)
  return instance
}

/** Forgets the page's instance; for tests. */
export function resetTokenRefreshService(): void {
  instance?.stopAutoRefresh()
  instance = null
}
