// The busy overlay over the whole page: it blocks the page while its work runs and closes in
// every outcome. Each use has an overlay of its own: the library's shared full-screen one would
// be handed out again while it is still fading out, and vanish with it. A closed overlay leaves
// the document at once instead of fading out: the frame that draws the work's result (a page of
// 100 rows) would otherwise also paint the fading layer over the whole window.
import { nextTick } from 'vue'
import { ElLoading } from 'element-plus'

export const OVERLAY_BACKGROUND = 'rgba(0, 0, 0, 0.7)'

export type WhileBusy = <T>(text: string, work: () => Promise<T>) => Promise<T>

export function useBusyOverlay(): { whileBusy: WhileBusy } {
  async function whileBusy<T>(text: string, work: () => Promise<T>): Promise<T> {
    const overlay = ElLoading.service({ target: document.body, fullscreen: false, text, background: OVERLAY_BACKGROUND })
    try {
      return await work()
    } finally {
      // The library places the overlay on the next tick; work done sooner waits for that.
      await nextTick()
      overlay.close()
      // What the library runs once the fade has ended; its own later call finds nothing to do.
      overlay.handleAfterLeave()
    }
  }
  return { whileBusy }
}
