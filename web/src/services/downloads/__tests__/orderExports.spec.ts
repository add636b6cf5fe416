import { describe, expect, it } from 'vitest'
import { fullPictureUrl, pictureFileName } from '../orderExports'

describe('pictures', () => {
  it('rewrites the address to the full-size host without the preview flag', () => {
    expect(fullPictureUrl('http://127.0.0.1:18081/p/a.JPG?x=1&preview=true')).toBe('http://127.0.0.1:18082/p/a.JPG?x=1')
  })

  it('names a picture by copies, sub-order and position with the extension before the query', () => {
    expect(pictureFileName('http://h/p/a.JPG?x=1', 1, { oid: 'O' }, { copy: 2 })).toBe('2份_O_2.jpg')
  })
})
