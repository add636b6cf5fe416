// The busy overlay over the whole page: it blocks the page while its work runs and closes in
// every outcome.
import { ElLoading } from 'element-plus'

export const OVERLAY_BACKGROUND = 'rgba(0, 0, 0, 0.7)'

export type WhileBusy = <T>(text: string, work: () => Promise<T>) => Promise<T>

export function useBusyOverlay(): { whileBusy: WhileBusy } {
  async function whileBusy<T>(text: string, work: () => Promise<T>): Promise<T> {
    const overlay = ElLoading.service({ lock: true, text, background: OVERLAY_BACKGROUND })
    try {
      return await work()
    } finally {
      overlay.close()
    }
  }
  return { whileBusy }
}
