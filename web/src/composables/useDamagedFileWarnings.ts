// Tells the user, for as long as the calling component lives, which file now holds the text
// of a damaged data file that was kept aside before the file was written anew.
import { getCurrentScope, onScopeDispose } from 'vue'
import { showMessage } from './feedback'
import { onDamagedCopyKept } from '@/services/files/dataFolder'

export function useDamagedFileWarnings(): () => void {
  const stop = onDamagedCopyKept(({ what, path }) => {
    showMessage({ type: 'warning', message: `${what}已损坏，原内容已另存为 ${path}`, duration: 8000, showClose: true })
  })
  if (getCurrentScope()) onScopeDispose(stop)
  return stop
}
