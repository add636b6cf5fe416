// The busy overlay over the whole page: it blocks the page while its work runs and closes in
// every outcome. Each use has an overlay of its own: the library's shared full-screen one would
// be handed out again while it is still fading out, and vanish with it.
import { ElLoading } from 'element-plus'

export const OVERLAY_BACKGROUND = 'rgba(0, 0, 0, 0.7)'

export type WhileBusy = <T>(text: string, work: () => Promise<T>) => Promise<T>

export function useBusyOverlay(): { whileBusy: WhileBusy } {
  async function whileBusy<T>(text: string, work: () => Promise<T>): Promise<T> {
    const overlay = ElLoading.service({ target: document.body, fullscreen: false, text, background: OVERLAY_BACKGROUND })
    try {
      return await work()
    } finally {
      overlay.close()
    }
  }
  return { whileBusy }
}
