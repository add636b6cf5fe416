import { afterEach, describe, expect, it } from 'vitest'
import { useBusyOverlay } from '../useBusyOverlay'

const masks = () => [...document.querySelectorAll<HTMLElement>('.el-loading-mask')]

describe('useBusyOverlay', () => {
  afterEach(() => {
    document.body.innerHTML = ''
  })

  it('shows its text over the page while the work runs and leaves the document as the work ends', async () => {
    const { whileBusy } = useBusyOverlay()
    let finish!: (value: string) => void
    const result = whileBusy('加载中，请稍后', () => new Promise<string>((resolve) => (finish = resolve)))
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(masks().map((mask) => mask.querySelector('.el-loading-text')?.textContent)).toEqual(['加载中，请稍后'])
    expect(masks()[0].style.backgroundColor).toBe('rgba(0, 0, 0, 0.7)')

    finish('done')
    expect(await result).toBe('done')
    // No fade-out left to wait for.
    expect(masks()).toEqual([])
  })

  it('leaves the document when the work fails, and the failure reaches the caller', async () => {
    const { whileBusy } = useBusyOverlay()
    await expect(whileBusy('加载中，请稍后', () => Promise.reject(new Error('refused')))).rejects.toThrow('refused')
    expect(masks()).toEqual([])
  })

  it('gives each use an overlay of its own: one closing leaves the other shown', async () => {
    const { whileBusy } = useBusyOverlay()
    let finishOuter!: () => void
    const outer = whileBusy('外层', () => new Promise<void>((resolve) => (finishOuter = resolve)))
    await whileBusy('内层', () => Promise.resolve())
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(masks().map((mask) => mask.querySelector('.el-loading-text')?.textContent)).toEqual(['外层'])
    finishOuter()
    await outer
    expect(masks()).toEqual([])
  })
})
