import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeNative, type FakeNative } from '@/native/__tests__/fakeNative'
import { AUTH_CALLBACK_URL, TB_AUTHORIZE_URL } from '@/settings'
import { openAuthorizationPage, parseAuthLink, shopTypeLabel, taobaoAuthorizeUrl } from '../shopAuthorization'

describe('parseAuthLink', () => {
  it.each([
    ['velmor-58173620://auth?nick=%E5%B0%8F+%E5%BA%97&token=c%2B1&type=tb&seller_id=9', { nick: '小 店', token: 'c+1', type: 'tb', seller_id: '9' }],
    ['velmor-58173620://auth?nick=a&token=1&token=2', { nick: 'a', token: '2' }],
    ['velmor-58173620://auth?nick=a?token=ignored', { nick: 'a' }],
    ['velmor-58173620://auth', {}],
    ['velmor-58173620://auth?nick=a%ZZ&token=t', { nick: 'a%ZZ', token: 't' }],
  ])('reads %s', (url, values) => {
    expect(parseAuthLink(url)).toEqual(values)
  })
})

describe('authorisation pages', () => {
  let native: FakeNative
  beforeEach(() => {
    native = installFakeNative()
    vi.spyOn(console, 'log').mockImplementation(() => {})
  })
  afterEach(() => {
    vi.restoreAllMocks()
    native.uninstall()
  })

  it('asks Taobao for a code with the callback page as one encoded value', () => {
    const url = new URL(taobaoAuthorizeUrl())
    expect(url.origin + url.pathname).toBe(TB_AUTHORIZE_URL)
    expect([...url.searchParams]).toEqual([
      ['response_type', 'code'],
      ['client_id', '58173620'],
      ['redirect_uri', `${AUTH_CALLBACK_URL}?redirect_param=redirectApp`],
      ['state', 'velmor'],
      ['view', 'web'],
    ])
    expect(taobaoAuthorizeUrl()).toContain(encodeURIComponent(`${AUTH_CALLBACK_URL}?redirect_param=redirectApp`))
  })

  it('opens the page in the browser, or in a window of its own when that fails, and nothing for an unknown type', async () => {
    native.answer('plugin:opener|open_url', () => null)
    await openAuthorizationPage('tb')
    expect(native.calls('plugin:opener|open_url')).toEqual([{ url: taobaoAuthorizeUrl() }])
    native.answer('plugin:opener|open_url', () => {
      throw 'no browser'
    })
    native.answer('plugin:webview|create_webview_window', () => null)
    await openAuthorizationPage('dy')
    await vi.waitFor(() => expect(native.calls('plugin:webview|create_webview_window')).toHaveLength(1))
    expect(JSON.stringify(native.calls('plugin:webview|create_webview_window')[0])).toContain('douyin')
    await openAuthorizationPage('pdd')
    expect(native.calls('plugin:opener|open_url')).toHaveLength(2)
  })

  it('labels every type but tb and dy as a JD shop', () => {
    expect([shopTypeLabel('tb'), shopTypeLabel('dy'), shopTypeLabel('jd'), shopTypeLabel(undefined)]).toEqual(['淘天店', '抖音店', '京东店', '京东店'])
  })
})
