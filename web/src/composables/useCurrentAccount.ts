// The account the user opened on the accounts page, as kept in local storage.
export const CURRENT_ACCOUNT_KEY = 'currentAccount'

export interface CurrentAccount {
  nick?: string
  type?: string
  seller_id?: string | number
  access_token?: string
  [member: string]: unknown
}

/** The selected account, or null when none is stored or its text is not an object. */
export function readCurrentAccount(): CurrentAccount | null {
  const text = localStorage.getItem(CURRENT_ACCOUNT_KEY)
  if (!text) return null
  try {
    const value: unknown = JSON.parse(text)
    return value !== null && typeof value === 'object' ? (value as CurrentAccount) : null
  } catch {
    return null
  }
}
