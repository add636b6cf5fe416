// The stored shop accounts as the automatic downloads read them.
// Stand-in until the accounts file module lands: no accounts yet.

export interface StoredAccount {
  nick?: string
  type?: string
  access_token?: string
  expires_in?: number | string
  lastLoginTime?: number
  [member: string]: unknown
}

export async function readAccountsFile(): Promise<{ currentAccount: Record<string, StoredAccount> }> {
  return { currentAccount: {} }
}

export function unscrambleTokens(record: StoredAccount): StoredAccount {
  return { ...record }
}
