// The arithmetic of a list that draws only the rows in view: where each row starts, and which
// rows a scrolled view covers. Rows are measured once drawn; the others count with an estimate.

/** Where each row starts: `offsets[i]` is the top of row i, `offsets[n]` the list's height. */
export function rowOffsets(heights: (index: number) => number, count: number): Float64Array {
  const offsets = new Float64Array(count + 1)
  for (let index = 0; index < count; index++) offsets[index + 1] = offsets[index]! + heights(index)
  return offsets
}

/** The first row whose bottom lies below `top` (binary search; `count` when none). */
function firstRowEndingBelow(offsets: Float64Array, top: number): number {
  let low = 0
  let high = offsets.length - 1
  while (low < high) {
    const middle = (low + high) >>> 1
    if (offsets[middle + 1]! > top) high = middle
    else low = middle + 1
  }
  return low
}

export interface RowRange {
  /** First row drawn. */
  start: number
  /** One past the last row drawn. */
  end: number
}

/** The rows that overlap [top, bottom) of the list, in list coordinates. */
export function rowsBetween(offsets: Float64Array, top: number, bottom: number): RowRange {
  const count = offsets.length - 1
  const start = firstRowEndingBelow(offsets, Math.max(0, top))
  let end = start
  while (end < count && offsets[end]! < bottom) end++
  return { start, end }
}
