import { describe, expect, it, vi } from 'vitest'
import { logger, withoutTokens } from '@/services/logger'

describe('withoutTokens', () => {
  it('leaves out token members at any depth and keeps everything else', () => {
    const task = {
      id: 't1',
      userinfo: { nick: '店', type: 'tb', access_token: 'AT', refresh_token: 'RT', token: 'CODE', access_token_encrypted: true },
      list: [{ token: 'X', name: 'a' }],
    }
    expect(withoutTokens(task)).toEqual({
      id: 't1',
      userinfo: { nick: '店', type: 'tb', access_token_encrypted: true },
      list: [{ name: 'a' }],
    })
    expect(task.userinfo.access_token).toBe('AT')
  })

  it('survives cycles and reduces errors to their message', () => {
    const cyclic: Record<string, unknown> = { token: 'T' }
    cyclic.self = cyclic
    expect(withoutTokens(cyclic)).toEqual({ self: '[circular]' })
    expect(withoutTokens(new Error('boom'))).toBe('boom')
  })

  it('logs objects without their tokens', () => {
    const spy = vi.spyOn(console, 'log').mockImplementation(() => {})
    logger.log('下载任务:', { id: 1, userinfo: { access_token: 'SECRET' } })
    expect(JSON.stringify(spy.mock.calls)).not.toContain('SECRET')
    spy.mockRestore()
  })
})
