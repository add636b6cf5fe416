import { describe, expect, it } from 'vitest'
import { fullPictureUrl, pictureFileName } from '../orderExports'

describe('pictures', () => {
  it('rewrites the address to the full-size host without the preview flag', () => {
    expect(fullPictureUrl('http://127.0.0.1:18081/p/a.JPG?x=1&preview=true')).toBe('http://127.0.0.1:18082/p/a.JPG?x=1')
  })

  it.each([
    ['two copies', { copy: 2 }, '2份_O_2.jpg'],
    ['a count as text', { copy: '3' }, '3份_O_2.jpg'],
    ['no count: one copy', {}, '1份_O_2.jpg'],
    ['a null count: one copy', { copy: null }, '1份_O_2.jpg'],
  ])('names a picture by copies, sub-order and position with the extension before the query: %s', (_what, tile, name) => {
    expect(pictureFileName('http://h/p/a.JPG?x=1', 1, { oid: 'O' }, tile)).toBe(name)
  })
})
