// Where the accounts page tells the automatic-download service about an account: after an
// authorisation or a saved settings change (set up or stop the account's timer) and after a
// deletion, and where it reads the countdowns. The service installs its handlers when it is
// built; until then the first two do nothing and there are no countdowns.
import { logger } from '@/services/logger'
import type { Countdown } from '@/services/autoDownload/autoDownloadRules'

export interface AutoDownloadHooks {
  addAccount(accountKey: string): void | Promise<unknown>
  removeAccount(accountKey: string): void | Promise<unknown>
  allCountdowns(): Record<string, Countdown | null>
}

const none: AutoDownloadHooks = {
  addAccount: () => {},
  removeAccount: () => {},
  allCountdowns: () => ({}),
}

let installed: AutoDownloadHooks = none

/** Installs the service's handlers; returns the function that removes them again. */
export function installAutoDownloadHooks(hooks: AutoDownloadHooks): () => void {
  installed = hooks
  return () => {
    if (installed === hooks) installed = none
  }
}

async function run(what: string, call: () => void | Promise<unknown>): Promise<void> {
  try {
    await call()
  } catch (error) {
    logger.error(what, error)
  }
}

/** Sets up the account's automatic-download timer, or stops it when the account is not eligible; never rejects. */
export function addAccount(accountKey: string): Promise<void> {
  const hooks = installed
  return run('自动下载添加账号失败:', () => hooks.addAccount(accountKey))
}

/** Stops the account's automatic-download timer; never rejects. */
export function removeAccount(accountKey: string): Promise<void> {
  const hooks = installed
  return run('自动下载移除账号失败:', () => hooks.removeAccount(accountKey))
}

/** Each timed account's countdown, by account key; none before the service is built. */
export function allCountdowns(): Record<string, Countdown | null> {
  return installed.allCountdowns()
}
