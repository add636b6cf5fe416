import { describe, expect, it } from 'vitest'
import { buildTiles } from '../pictureTiles'

const HOST = 'http://127.0.0.1:18081'
const front = `${HOST}/custom/101/front.png?x-oss-process=style/thumb`
const back = `${HOST}/custom/101/back.jpg?x-oss-process=style/thumb`
const elsewhere = 'https://cdn.example.net/pic/1.png'

describe('buildTiles', () => {
  it.each([
    [
      'listed pictures of the image host ask for the preview and keep their copy count',
      { list: [{ order: [{ url: front, copy: 2, size: 'L' }] }, { order: [{ url: back, copy: 1 }] }] },
      [front, back],
      [
        { url: `${front}&preview=true`, copy: 2, size: 'L' },
        { url: `${back}&preview=true`, copy: 1 },
      ],
    ],
    ['pictures elsewhere stay as they are', { list: [{ order: [{ url: elsewhere, copy: 3 }] }] }, [elsewhere], [{ url: elsewhere, copy: 3 }]],
    [
      'unlisted pictures follow as one copy each, in order',
      { list: [{ order: [{ url: back, copy: 4 }] }] },
      [front, back, elsewhere],
      [
        { url: `${back}&preview=true`, copy: 4 },
        { url: front, copy: 1 },
        { url: elsewhere, copy: 1 },
      ],
    ],
    ['an empty or missing list', { list: [{ order: [] }, {}] }, [front], [{ url: front, copy: 1 }]],
    ['no list at all', {}, [elsewhere], [{ url: elsewhere, copy: 1 }]],
  ])('%s', (_what, reply, urls, tiles) => {
    expect(buildTiles(reply, urls.map((url) => ({ url })), HOST)).toEqual(tiles)
  })
})
