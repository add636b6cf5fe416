// Runs asynchronous operations one at a time in call order: the page's file operations each
// read, change and write their file whole, so two of them must never interleave.

export class SerialQueue {
  private tail: Promise<unknown> = Promise.resolve()

  /** Starts `operation` once every operation queued before it has settled. */
  run<T>(operation: () => Promise<T>): Promise<T> {
    const result = this.tail.then(operation)
    this.tail = result.catch(() => undefined)
    return result
  }
}
