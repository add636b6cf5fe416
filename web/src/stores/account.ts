// The page's view of the shop accounts: records with plain tokens, each account's
// automatic-download settings, and the fixed two-hour lifetime by which an account counts as
// expired. Between the pages and the two JSON files; each window has its own.
import { computed, ref } from 'vue'
import { defineStore } from 'pinia'
import { accountKey, accountKeyOf, DEFAULT_SHOP_TYPE } from '@/services/accountKey'
import { logger } from '@/services/logger'
import { isObject } from '@/services/valueChecks'
import { writeCurrentAccount } from '@/services/localStore'
import type { IssuedToken } from '@/services/orderService/protocol'
import type { AuthLinkValues } from '@/services/shopAuthorization'
import { deleteAccountEntry, loadAccountList, saveAccount, type AccountList, type AccountRecord } from '@/services/files/accountFile'
import {
  DEFAULT_REFRESH_INTERVAL,
  fullSection,
  getAllDownloadConfigs,
  getAutoDownloadConfig,
  updateAutoDownloadConfig,
  type DownloadSection,
} from '@/services/files/downloadConfigFile'

export const ACCOUNT_LIFETIME_MS = 7_200_000
export const ABOUT_TO_EXPIRE_MS = 900_000

export type AutoDownloadSettings = Pick<DownloadSection, 'autoDownloadEnabled' | 'refreshInterval' | 'defaultDownloadPath'>

// The file's sections also hold each account's history of finished downloads, thousands of
// entries for a busy shop, which the download page reads from the file itself: the store keeps
// the settings only, not a second copy of every history for as long as the window lives.
function settingsOnly(config: Record<string, DownloadSection>): Record<string, DownloadSection> {
  const sections: Record<string, DownloadSection> = {}
  for (const [key, section] of Object.entries(config)) {
    if (!isObject(section)) {
      sections[key] = section
      continue
    }
    const settings = { ...section }
    delete settings.history
    sections[key] = settings
  }
  return sections
}

export const useAccountStore = defineStore('account', () => {
  const accounts = ref<AccountList>({})
  const currentAccount = ref<AccountRecord | null>(null)
  const autoDownloadConfigs = ref<Record<string, DownloadSection>>({})

  function getAccountKey(account: AccountRecord): string {
    return accountKeyOf(account)
  }

  function getAccountObject(account: AccountRecord): AccountRecord {
    const { nick, token, type, startTime, lastLoginTime, ...others } = account
    return { nick, token, type, startTime, lastLoginTime, ...others }
  }

  function getExpirationTime(account: AccountRecord): number {
    return (account.lastLoginTime || account.startTime || Date.now()) + ACCOUNT_LIFETIME_MS
  }

  function isAccountExpired(account: AccountRecord): boolean {
    return Date.now() > getExpirationTime(account)
  }

  function isAccountAboutToExpire(account: AccountRecord): boolean {
    return Date.now() > getExpirationTime(account) - ABOUT_TO_EXPIRE_MS && !isAccountExpired(account)
  }

  const getExpiringAccounts = computed(() => Object.values(accounts.value).filter(isAccountAboutToExpire))
  const getExpiredAccounts = computed(() => Object.values(accounts.value).filter(isAccountExpired))
  const getAutoDownloadEnabledAccounts = computed(() =>
    Object.values(accounts.value).filter((account) => autoDownloadConfigs.value[getAccountKey(account)]?.autoDownloadEnabled === true),
  )

  async function loadAccounts(): Promise<boolean> {
    try {
      accounts.value = await loadAccountList()
      logger.log('✅ 账号列表加载成功', Object.keys(accounts.value).length)
      return true
    } catch (error) {
      logger.error('加载账号列表失败:', error)
      return false
    }
  }

  async function updateAccountToken(nick: string, record: AccountRecord): Promise<boolean> {
    try {
      await saveAccount(nick, record)
      const key = getAccountKey({ ...record, nick })
      const existing = accounts.value[key]
      accounts.value[key] = existing
        ? { ...existing, ...record, lastLoginTime: Date.now() }
        : { ...{ nick, token: '' }, ...record }
      logger.log('✅ 账号token更新成功:', nick)
      return true
    } catch (error) {
      logger.error('更新账号token失败:', error)
      return false
    }
  }

  /**
   * Saves the account an authorisation link and its code's tokens describe (the code kept as
   * `token`, the time of the exchange as its login time); passes a failed save on.
   */
  async function addAuthorizedAccount(link: AuthLinkValues, issued: Partial<IssuedToken>): Promise<string> {
    const { nick = '', token: code = '', type, seller_id } = link
    const record: AccountRecord = {
      nick,
      token: code,
      type: type || DEFAULT_SHOP_TYPE,
      seller_id,
      expires_in: issued.expires_in,
      app_key: issued.app_key,
      access_token: issued.access_token,
      refresh_token: issued.refresh_token,
      token_type: issued.token_type,
      lastLoginTime: Date.now(),
    }
    await saveAccount(nick, record)
    return accountKey(nick, record.type)
  }

  async function removeAccountKey(key: string): Promise<void> {
    await deleteAccountEntry(key)
    delete accounts.value[key]
    delete autoDownloadConfigs.value[key]
  }

  async function deleteAccount(key: string): Promise<boolean> {
    try {
      logger.log('删除账号，accountKey:', key)
      await removeAccountKey(key)
      logger.log('✅ 账号删除成功:', key)
      return true
    } catch (error) {
      logger.error('删除账号失败:', error)
      return false
    }
  }

  async function deleteAccountByObject(account: AccountRecord): Promise<boolean> {
    try {
      await removeAccountKey(getAccountKey(account))
      logger.log('✅ 账号删除成功:', account.nick)
      return true
    } catch (error) {
      logger.error('删除账号失败:', error)
      return false
    }
  }

  function setCurrentAccount(account: AccountRecord): void {
    currentAccount.value = account
    writeCurrentAccount(account)
  }

  async function loadAutoDownloadConfig(key: string): Promise<AutoDownloadSettings | null> {
    try {
      const settings = await getAutoDownloadConfig(key)
      autoDownloadConfigs.value[key] = { ...settings }
      return settings
    } catch (error) {
      logger.error('加载自动下载配置失败:', error)
      return null
    }
  }

  async function loadAllAutoDownloadConfigs(): Promise<boolean> {
    try {
      const result = await getAllDownloadConfigs()
      autoDownloadConfigs.value = settingsOnly(result.data)
      if (!result.success) throw new Error(result.message)
      logger.log('✅ 所有自动下载配置加载成功', Object.keys(result.data).length)
      return true
    } catch (error) {
      logger.error('加载所有自动下载配置失败:', error)
      return false
    }
  }

  async function saveAutoDownloadConfig(key: string, settings: AutoDownloadSettings): Promise<boolean> {
    try {
      const result = await updateAutoDownloadConfig(settings, key)
      if (!result.success) {
        logger.error('保存自动下载配置失败:', result.message)
        return false
      }
      autoDownloadConfigs.value[key] = { ...autoDownloadConfigs.value[key], ...settings }
      logger.log('✅ 自动下载配置保存成功:', key)
      return true
    } catch (error) {
      logger.error('保存自动下载配置失败:', error)
      return false
    }
  }

  function getAutoDownloadConfigForAccount(key: string): DownloadSection | null {
    return autoDownloadConfigs.value[key] ?? null
  }

  function sectionFor(account: AccountRecord): DownloadSection | undefined {
    return autoDownloadConfigs.value[getAccountKey(getAccountObject(account))]
  }

  function getAccountAutoDownloadStatus(account: AccountRecord): boolean {
    return sectionFor(account)?.autoDownloadEnabled ?? false
  }

  function getAccountAutoDownloadInterval(account: AccountRecord): number {
    return sectionFor(account)?.refreshInterval || DEFAULT_REFRESH_INTERVAL
  }

  function getAccountDownloadPath(account: AccountRecord): string {
    return sectionFor(account)?.defaultDownloadPath ?? ''
  }

  function hasValidAutoDownloadConfig(account: AccountRecord): boolean {
    const section = sectionFor(account)
    return section?.autoDownloadEnabled === true && !!section.defaultDownloadPath?.trim()
  }

  function initAutoDownloadConfig(key: string): DownloadSection {
    const settings = fullSection()
    autoDownloadConfigs.value[key] = settings
    return settings
  }

  function cleanupInvalidConfigs(): void {
    const keys = new Set(Object.values(accounts.value).map(getAccountKey))
    for (const key of Object.keys(autoDownloadConfigs.value)) {
      if (!keys.has(key)) delete autoDownloadConfigs.value[key]
    }
  }

  return {
    accounts,
    currentAccount,
    autoDownloadConfigs,
    getExpiringAccounts,
    getExpiredAccounts,
    getAutoDownloadEnabledAccounts,
    getAccountKey,
    getAccountObject,
    loadAccounts,
    updateAccountToken,
    addAuthorizedAccount,
    deleteAccount,
    deleteAccountByObject,
    setCurrentAccount,
    getExpirationTime,
    isAccountExpired,
    isAccountAboutToExpire,
    loadAutoDownloadConfig,
    loadAllAutoDownloadConfigs,
    saveAutoDownloadConfig,
    getAutoDownloadConfigForAccount,
    getAccountAutoDownloadStatus,
    getAccountAutoDownloadInterval,
    getAccountDownloadPath,
    hasValidAutoDownloadConfig,
    initAutoDownloadConfig,
    cleanupInvalidConfigs,
  }
})
