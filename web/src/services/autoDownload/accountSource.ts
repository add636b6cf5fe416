// The stored shop accounts as the automatic downloads read them: as on file, tokens scrambled
// until a pass needs them.
export { readAccountsFile, unscrambleTokens, type AccountRecord as StoredAccount } from '@/services/files/accountFile'
