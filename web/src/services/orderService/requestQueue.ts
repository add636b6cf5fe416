// Every order-service exchange of the page goes through here, either as a seller request (a
// click or a dialog waits for it) or as background work (picture lists, the automatic pass's
// list pages, token checks, download marks). The native bridge carries one exchange at a time
// per address, so whatever is handed to it first is answered first: background work therefore
// goes one exchange at a time, and only while no seller request waits or runs. A click waits
// for at most the one background exchange already on the wire.

export type BackgroundWork = 'pass' | 'token' | 'pictures' | 'marks'
export type RequestClass = 'seller' | BackgroundWork

// Among waiting background work the lower rank goes first, equal ranks in the order they came.
// The pass and the token checks are a few exchanges that keep a timetable; the picture lists are
// what the seller is looking at; marks can wait for both and are never dropped.
const RANKS: Record<BackgroundWork, number> = { pass: 0, token: 0, pictures: 1, marks: 2 }

interface WaitingWork {
  rank: number
  start: () => void
}

export class RequestQueue {
  private sellers = 0
  private backgroundOnWire = false
  private waiting: WaitingWork[] = []
  private quietWaiters: (() => void)[] = []
  /** Ranks whose work sends its exchanges one after another and has more to come. */
  private reserved: number[] = []

  /** Background exchanges waiting for their turn (the one on the wire not counted). */
  get pending(): number {
    return this.waiting.length
  }

  /** Runs the exchange in its class's turn and settles as it does. */
  run<T>(kind: RequestClass, exchange: () => Promise<T>): Promise<T> {
    return kind === 'seller' ? this.runForSeller(exchange) : this.runInBackground(RANKS[kind], exchange)
  }

  /**
   * Keeps the turn for work of this kind between its exchanges, until the returned function is
   * called: a queue that sends its next request only once the previous one was answered would
   * otherwise let one lower-ranked exchange in before each of its own.
   */
  reserve(kind: BackgroundWork): () => void {
    const rank = RANKS[kind]
    this.reserved.push(rank)
    let released = false
    return () => {
      if (released) return
      released = true
      this.reserved.splice(this.reserved.indexOf(rank), 1)
      this.startNext()
    }
  }

  /** Resolves once no seller request waits or runs (at once when none does). */
  whenQuiet(): Promise<void> {
    if (this.sellers === 0) return Promise.resolve()
    return new Promise((resolve) => this.quietWaiters.push(resolve))
  }

  private async runForSeller<T>(exchange: () => Promise<T>): Promise<T> {
    this.sellers += 1
    try {
      return await exchange()
    } finally {
      this.sellers -= 1
      if (this.sellers === 0) for (const resolve of this.quietWaiters.splice(0)) resolve()
      this.startNext()
    }
  }

  private runInBackground<T>(rank: number, exchange: () => Promise<T>): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const start = () => {
        this.backgroundOnWire = true
        Promise.resolve()
          .then(exchange)
          .then(resolve, reject)
          .finally(() => {
            this.backgroundOnWire = false
            this.startNext()
          })
      }
      const after = this.waiting.findIndex((work) => work.rank > rank)
      this.waiting.splice(after < 0 ? this.waiting.length : after, 0, { rank, start })
      this.startNext()
    })
  }

  private startNext(): void {
    if (this.backgroundOnWire || this.sellers > 0) return
    const next = this.waiting[0]
    if (!next || this.reserved.some((rank) => rank < next.rank)) return
    this.waiting.shift()!.start()
  }
}

/** The page's one queue: every client of the page shares the native connections. */
export const orderRequests = new RequestQueue()
