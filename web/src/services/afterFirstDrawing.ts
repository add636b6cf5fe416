// Work that must not delay the first view: it runs once the page has loaded and drawn a frame.

/** How long a page that draws no frame (a hidden window draws none) holds the work back. */
export const FIRST_DRAWING_WAIT_MS = 1000

/**
 * Runs `task` once, after the load event and the first frame drawn after it (a timer set in an
 * animation-frame callback fires after that frame is painted), or FIRST_DRAWING_WAIT_MS after
 * the load event when no frame comes.
 */
export function afterFirstDrawing(task: () => void): void {
  let done = false
  const runOnce = () => {
    if (done) return
    done = true
    task()
  }
  const afterLoad = () => {
    requestAnimationFrame(() => setTimeout(runOnce, 0))
    setTimeout(runOnce, FIRST_DRAWING_WAIT_MS)
  }
  if (document.readyState === 'complete') afterLoad()
  else window.addEventListener('load', afterLoad, { once: true })
}
