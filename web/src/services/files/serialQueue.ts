// Runs asynchronous operations one at a time in call order: the page's file operations each
// read, change and write their file whole, so two of them must never interleave.

export class SerialQueue {
  private tail: Promise<void> = Promise.resolve()

  /** Starts `operation` once every operation queued before it has settled. */
  run<T>(operation: () => Promise<T>): Promise<T> {
    const result = this.tail.then(operation)
    // The tail keeps no result: a read of a long history would otherwise stay alive until the
    // next operation.
    const settled = (): void => undefined
    this.tail = result.then(settled, settled)
    return result
  }
}
