// jsdom lays nothing out: this gives the lists that draw only the rows in view a view height
// and a scroll position, so tests can scroll them.
import { vi } from 'vitest'

export function installFakeLayout(viewHeight: number) {
  const scrolled = new WeakMap<Element, number>()
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return this.classList.contains('virtual-rows') ? viewHeight : 0
  })
  vi.spyOn(Element.prototype, 'scrollTop', 'get').mockImplementation(function (this: Element) {
    return scrolled.get(this) ?? 0
  })
  vi.spyOn(Element.prototype, 'scrollTop', 'set').mockImplementation(function (this: Element, top: number) {
    scrolled.set(this, top)
  })
  return {
    /** Scrolls the list to `top` as the user would, its scroll event included. */
    scroll(list: Element, top: number): void {
      list.scrollTop = top
      list.dispatchEvent(new Event('scroll'))
    },
  }
}
