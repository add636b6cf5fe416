// Automatic downloads: for each account with automatic downloads on, a repeating timer fetches
// the account's unshipped "kvt" trades and queues the archive of each packed trade not yet
// downloaded into the account's default folder. The downloads then finish like any other.
import { logger } from '@/services/logger'
import { OrderServiceClient } from '@/services/orderService/orderClient'
import { autoDownloadTradesRequest, type TradePage } from '@/services/orderService/protocol'
import { orderServiceSession, type TcpSession } from '@/services/orderService/tcpSession'
import { addDownloadTask } from '@/services/downloads/downloadBridge'
import { isImageMarkedSince } from '@/services/downloads/markDownloaded'
import { archiveNameOf, type NamedTrade } from '@/services/downloads/archiveNames'
import { isRunning as isUnfinished } from '@/services/downloads/downloadListRules'
import type { DownloadTable } from '@/services/downloads/downloadTask'
import { readAccounts, type AccountRecord as StoredAccount } from '@/services/files/accountFile'
import { getAutoDownloadConfig, type AutoDownloadConfig } from '@/services/files/downloadConfigFile'
import { installAutoDownloadHooks } from '@/services/autoDownloadHooks'
import { completedArchivesOf } from './completedArchives'
import {
  countdownOf,
  countdownText,
  intervalMinutes,
  isQueueable,
  isTokenExpired,
  pageBatches,
  PAGE_SIZE,
  type Countdown,
  type QueueableTrade,
} from './autoDownloadRules'
import { errorText } from '@/services/valueChecks'

type Trade = NamedTrade & QueueableTrade

export interface EligibleAccount {
  accountKey: string
  accountData: StoredAccount
  config: AutoDownloadConfig
  refreshInterval: number
}

export type RunResult =
  | { success: true; accountKey: string; executionTime: number }
  | { success: false; accountKey?: string; error: string }

/** The archive name of a trade ("" for none); the order exports use the same rule. */
export function generateImageName(trade: NamedTrade | null | undefined): string {
  return trade ? archiveNameOf(trade) : ''
}

export class AutoDownloadService {
  readonly timers = new Map<string, ReturnType<typeof setInterval>>()
  readonly lastExecutionTimes = new Map<string, number>()
  readonly accountIntervals = new Map<string, number>()
  /** Accounts whose pass is still running: a tick meanwhile is skipped. */
  readonly runningPasses = new Set<string>()
  isRunning = false

  /** `downloads` is the store the queued archives are recorded in; `start` hands it over too. */
  constructor(
    private readonly session: TcpSession = orderServiceSession('autoOrderTcp'),
    private downloads: DownloadTable | null = null,
  ) {}

  private store(): DownloadTable {
    if (!this.downloads) throw new Error('the download store was not handed over')
    return this.downloads
  }

  /** The entry of an eligible account, or the reason it is not. */
  private async check(key: string, account: StoredAccount): Promise<EligibleAccount | 'expired' | 'off' | 'no-folder'> {
    if (isTokenExpired(account)) return 'expired'
    const config = await getAutoDownloadConfig(key)
    if (!config.autoDownloadEnabled) return 'off'
    if (!config.defaultDownloadPath?.trim()) return 'no-folder'
    return { accountKey: key, accountData: account, config, refreshInterval: intervalMinutes(config.refreshInterval) }
  }

  async start(downloads: DownloadTable): Promise<boolean> {
    this.downloads = downloads
    if (this.isRunning) {
      logger.log('自动下载服务已经在运行中')
      return false
    }
    try {
      logger.log('启动自动下载服务...')
      this.isRunning = true
      const eligible: EligibleAccount[] = []
      try {
        const currentAccount = await readAccounts()
        for (const [key, account] of Object.entries(currentAccount)) {
          try {
            const verdict = await this.check(key, account)
            if (verdict === 'expired') logger.log(`账号 ${key} 的token已过期，跳过自动下载`)
            else if (verdict === 'off') logger.log(`账号 ${key} 自动下载未开启，跳过`)
            else if (verdict === 'no-folder') logger.log(`账号 ${key} 未配置下载路径，跳过`)
            else {
              logger.log(`账号 ${key} 符合自动下载条件，刷新间隔: ${verdict.refreshInterval}分钟`)
              eligible.push(verdict)
            }
          } catch (error) {
            logger.error(`处理账号 ${key} 时出错:`, error)
          }
        }
      } catch (error) {
        logger.error('获取有效账号失败:', error)
      }
      if (eligible.length === 0) {
        logger.log('没有符合条件的账号进行自动下载')
        return false
      }
      logger.log(`找到 ${eligible.length} 个符合条件的账号`)
      for (const entry of eligible) this.setupTimerForAccount(entry)
      logger.log('自动下载服务启动成功')
      return true
    } catch (error) {
      logger.error('启动自动下载服务失败:', error)
      this.isRunning = false
      return false
    }
  }

  stop(): void {
    logger.log('停止自动下载服务...')
    this.isRunning = false
    for (const [key, timer] of this.timers) {
      clearInterval(timer)
      logger.log(`已清除账号 ${key} 的定时器`)
    }
    this.timers.clear()
    this.lastExecutionTimes.clear()
    this.accountIntervals.clear()
    logger.log('自动下载服务已停止')
  }

  restart(): Promise<boolean> {
    logger.log('重启自动下载服务...')
    this.stop()
    return this.start(this.store())
  }

  setupTimerForAccount(entry: EligibleAccount): void {
    const key = entry.accountKey
    const existing = this.timers.get(key)
    if (existing) clearInterval(existing)
    const interval = entry.refreshInterval * 60_000
    this.accountIntervals.set(key, interval)
    logger.log(`为账号 ${key} 设置定时器，间隔: ${entry.refreshInterval}分钟`)
    this.lastExecutionTimes.set(key, Date.now())
    const timer = setInterval(() => {
      logger.log(`定时器触发，执行账号 ${key} 的自动下载`)
      if (this.runningPasses.has(key)) {
        logger.log(`账号 ${key} 的上一次自动下载尚未完成，跳过本次`)
        return
      }
      void this.executeAutoDownload(entry)
    }, interval)
    this.timers.set(key, timer)
  }

  async addAccount(key: string): Promise<boolean> {
    try {
      const currentAccount = await readAccounts()
      const account = currentAccount[key]
      let refusal: string | null = null
      let verdict: Awaited<ReturnType<AutoDownloadService['check']>> | null = null
      if (!account) refusal = `账号 ${key} 不存在`
      else {
        verdict = await this.check(key, account)
        if (verdict === 'expired') refusal = `账号 ${key} 的token已过期`
        else if (verdict === 'off') refusal = `账号 ${key} 自动下载未开启`
        else if (verdict === 'no-folder') refusal = `账号 ${key} 未配置下载路径`
      }
      if (refusal !== null || verdict === null || typeof verdict === 'string') {
        if (refusal) logger.log(refusal)
        this.removeAccount(key)
        return false
      }
      this.setupTimerForAccount(verdict)
      logger.log(`已添加账号 ${key} 到自动下载`)
      return true
    } catch (error) {
      logger.error(`添加账号 ${key} 到自动下载失败:`, error)
      return false
    }
  }

  removeAccount(key: string): boolean {
    const timer = this.timers.get(key)
    if (!timer) {
      logger.log(`账号 ${key} 不在自动下载列表中`)
      return false
    }
    clearInterval(timer)
    this.timers.delete(key)
    this.lastExecutionTimes.delete(key)
    this.accountIntervals.delete(key)
    logger.log(`已从自动下载中移除账号 ${key}`)
    return true
  }

  getCountdown(key: string, now = Date.now()): Countdown | null {
    const last = this.lastExecutionTimes.get(key)
    const interval = this.accountIntervals.get(key)
    if (!this.timers.has(key) || !this.isRunning || last === undefined || !interval) return null
    return countdownOf(key, last, interval, now)
  }

  getCountdownInfo(key: string): Countdown | null {
    return this.getCountdown(key)
  }

  getAllCountdowns(): Record<string, Countdown | null> {
    return Object.fromEntries([...this.timers.keys()].map((key) => [key, this.getCountdown(key)]))
  }

  getAllCountdownInfo(): Record<string, Countdown | null> {
    return this.getAllCountdowns()
  }

  formatCountdown(key: string): string {
    return countdownText(this.getCountdown(key))
  }

  getStatus() {
    const activeAccounts = [...this.timers.keys()]
    return { isRunning: this.isRunning, activeAccounts, totalAccounts: activeAccounts.length, countdowns: this.getAllCountdowns() }
  }

  async triggerDownload(key: string): Promise<RunResult> {
    try {
      const currentAccount = await readAccounts()
      const account = currentAccount[key]
      if (!account) throw new Error(`账号 ${key} 不存在`)
      const config = await getAutoDownloadConfig(key)
      return await this.executeAutoDownload({ accountKey: key, accountData: account, config, refreshInterval: intervalMinutes(config.refreshInterval) })
    } catch (error) {
      logger.error('手动触发下载失败:', error)
      return { success: false, error: errorText(error) }
    }
  }

  async executeAutoDownload(entry: EligibleAccount): Promise<RunResult> {
    const key = entry.accountKey
    const { nick, type, expires_in } = entry.accountData
    logger.log(`开始执行账号 ${key} 的自动下载任务`)
    logger.log('账号信息:', { nick, type, expires_in })
    logger.log('自动下载配置:', entry.config)
    const startedAt = Date.now()
    this.runningPasses.add(key)
    try {
      await this.simulateDownload(entry.accountData, entry.config)
      this.lastExecutionTimes.set(key, startedAt)
      logger.log(`账号 ${key} 的自动下载任务执行完成，执行时间: ${new Date(startedAt).toLocaleString()}`)
      return { success: true, accountKey: key, executionTime: startedAt }
    } catch (error) {
      logger.error(`账号 ${key} 的自动下载任务失败:`, error)
      return { success: false, accountKey: key, error: errorText(error) }
    } finally {
      this.runningPasses.delete(key)
    }
  }

  private async fetchPage(client: OrderServiceClient, page: number): Promise<{ trades: Trade[]; total: number }> {
    logger.log(`正在获取第 ${page} 页数据...`)
    const reply = await client.call<TradePage<Trade>>(autoDownloadTradesRequest(page), 'pass')
    if (reply.kind === 'failed' && reply.noConnection) {
      // No connection at all: the page gives no trades, and a first page none ends the pass as
      // one without orders, so that the account's countdown starts again.
      logger.error(`获取第 ${page} 页数据时出错:`, reply.error)
      return { trades: [], total: 0 }
    }
    logger.log(`第 ${page} 页响应:`, reply.kind === 'ok' ? { ok: true, total_num: reply.data.total_num } : { ok: false })
    if (reply.kind !== 'ok') {
      logger.warn(`第 ${page} 页请求失败或无数据`)
      return { trades: [], total: 0 }
    }
    return { trades: reply.data.order_list ?? [], total: Number(reply.data.total_num) || 0 }
  }

  /** One pass: page 1, then the other pages in batches of three; queues what it finds. */
  async simulateDownload(user: StoredAccount, config: AutoDownloadConfig): Promise<Trade[]> {
    try {
      const client = new OrderServiceClient(this.session, String(user.access_token ?? ''))
      logger.log(`开始获取账号 ${user.nick ?? '未知'} 的订单数据...`)
      const readFrom = Date.now()
      const first = await this.fetchPage(client, 1)
      if (first.total === 0) {
        logger.log('没有找到订单数据')
        return []
      }
      logger.log(`共找到 ${first.total} 条订单数据，开始分页获取...`)
      const trades = [...first.trades]
      if (first.trades.length) logger.log(`已获取第 1 页，共 ${first.trades.length} 条订单`)
      logger.log(`总共 ${Math.ceil(first.total / PAGE_SIZE)} 页，每页 ${PAGE_SIZE} 条`)
      // A batch's pages are background work: they leave one at a time, between the seller's requests.
      for (const batch of pageBatches(first.total)) {
        const pages = await Promise.all(batch.map((page) => this.fetchPage(client, page)))
        pages.forEach((page, index) => {
          if (page.trades.length) logger.log(`已获取第 ${batch[index]} 页，共 ${page.trades.length} 条订单`)
          trades.push(...page.trades)
        })
      }
      logger.log(`所有订单数据获取完成，共 ${trades.length} 条订单`)
      if (config.defaultDownloadPath) {
        logger.log('订单将下载到: ', config.defaultDownloadPath)
        await this.processOrdersDownload(trades, config, user, readFrom)
      }
      return trades
    } catch (error) {
      logger.error('获取订单数据时发生错误:', error)
      throw error
    }
  }

  /**
   * The trades whose archive the store holds an unfinished download of. Read once per pass: a
   * look through the whole store for each trade made a copy of it per trade, thousands of
   * records times the pass's trades of garbage every pass.
   */
  private tradesWithUnfinishedArchive(store: DownloadTable): Set<string> {
    const tids = new Set<string>()
    for (const record of store.tasks.values()) {
      if (String(record.fileName ?? '').includes('.zip') && (isUnfinished(record) || record.status === 'pending')) {
        tids.add(String(record.orderId))
      }
    }
    return tids
  }

  /** `readFrom`: when the pass began reading its pages; marks since then are not in them. */
  async processOrdersDownload(trades: Trade[], config: AutoDownloadConfig, user: StoredAccount, readFrom = Date.now()): Promise<void> {
    if (trades.length === 0) {
      logger.log('没有订单需要下载')
      return
    }
    logger.log(`开始处理 ${trades.length} 个订单的下载...`)
    const store = this.store()
    let unfinished = this.tradesWithUnfinishedArchive(store)
    let known = store.tasks.size
    // A record added meanwhile by anyone else (the seller's own export) is looked at too.
    const lookAgainIfAdded = () => {
      if (store.tasks.size !== known) [unfinished, known] = [this.tradesWithUnfinishedArchive(store), store.tasks.size]
    }
    const completed = await completedArchivesOf(user)
    for (const trade of trades) {
      lookAgainIfAdded()
      // A trade whose archive completed while the pages were read, or whose mark has yet to
      // leave, is not downloaded again.
      if (!isQueueable(trade) || unfinished.has(String(trade.tid)) || isImageMarkedSince(trade.tid, readFrom)) continue
      if (completed.markIfCompleted(trade.tid)) continue
      const fileName = `${generateImageName(trade)}.zip`
      const url = `${VUE_APP_BASE_API}/zip/${trade.tid}.zip`
      const outcome = await addDownloadTask({ orderId: trade.tid, fileName, url, userinfo: user, savePath: config.defaultDownloadPath })
      if (!outcome.success) continue
      lookAgainIfAdded()
      store.addTask({ id: outcome.taskId, orderId: trade.tid, fileName, url, savePath: outcome.savePath, orderIds: [], userinfo: user })
      unfinished.add(String(trade.tid))
      known = store.tasks.size
    }
    logger.log(`订单处理完成，共处理 ${trades.length} 个订单`)
  }
}

/** The page's one service. */
export const autoDownloadService = new AutoDownloadService()

// The accounts page reports authorised, changed and deleted accounts through these hooks.
installAutoDownloadHooks({
  addAccount: (key) => autoDownloadService.addAccount(key),
  removeAccount: (key) => {
    autoDownloadService.removeAccount(key)
  },
  allCountdowns: () => autoDownloadService.getAllCountdownInfo(),
})
