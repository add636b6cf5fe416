// How many exchanges of this page are waiting for their reply, so that work which can wait (the
// order list's picture lists) leaves the shared connection to the seller's own requests.
export class ExchangesInFlight {
  private count = 0
  private quietWaiters: (() => void)[] = []

  get size(): number {
    return this.count
  }

  /** Counts the exchange until it settles. */
  async track<T>(exchange: Promise<T>): Promise<T> {
    this.count += 1
    try {
      return await exchange
    } finally {
      this.count -= 1
      if (this.count === 0) for (const resolve of this.quietWaiters.splice(0)) resolve()
    }
  }

  /** Resolves once no exchange is in flight (at once when none is). */
  whenQuiet(): Promise<void> {
    if (this.count === 0) return Promise.resolve()
    return new Promise((resolve) => this.quietWaiters.push(resolve))
  }
}
