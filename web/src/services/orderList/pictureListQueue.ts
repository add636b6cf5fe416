// The picture-list requests of the shown rows, one at a time, as background work of the page's
// request queue. The next one is chosen only once the previous one was answered and no seller
// request waits or runs, so that rows in view go first even after a scroll; the requests of rows
// the page replaced are dropped. The page's background turn is kept while the rows in view are
// asked for and while a hold waits for new rows, so that their lists leave back to back.
import type { TradeId } from '@/services/orderService/protocol'

export interface PictureListJob {
  /** The row whose sub-order the request fills. */
  key: TradeId
  run: () => Promise<void>
}

export interface PictureListQueueOptions {
  /** Resolves once no seller request of the page waits or runs. */
  whenQuiet: () => Promise<void>
  /** Keeps the page's background turn for the requests of rows in view and across holds. */
  reserve?: () => () => void
  /** The trade ids (as text) of the rows that can be seen now; they are asked for first. */
  rowsInView?: () => ReadonlySet<string>
}

export class PictureListQueue {
  private jobs: PictureListJob[] = []
  private running = false
  private idleWaiters: (() => void)[] = []
  private holds = 0
  private resumeWaiters: (() => void)[] = []
  /** Gives the page's background turn back, while this queue keeps it. */
  private turn: (() => void) | undefined

  constructor(private readonly options: PictureListQueueOptions) {}

  /** Requests waiting to be sent (the one in flight not counted). */
  get pending(): number {
    return this.jobs.length
  }

  /** The requests of a new set of rows; the ones still waiting for the old rows are dropped. */
  replace(jobs: readonly PictureListJob[]): void {
    this.jobs = [...jobs]
    void this.pump()
  }

  /** Drops every waiting request, as when the page is left; the one in flight ends on its own. */
  clear(): void {
    this.jobs = []
  }

  /**
   * Sends nothing more until the returned function is called: for a load whose reply may replace
   * the rows, so that no request of the old rows slips in between its reply and the new rows.
   * The background turn is kept meanwhile: no other background exchange starts once the reply is
   * in, and the new rows' lists in view go first. Without requests of rows in view to send then,
   * the turn is given back.
   */
  hold(): () => void {
    this.holds += 1
    this.keepTurn()
    let released = false
    return () => {
      if (released) return
      released = true
      this.holds -= 1
      if (this.holds > 0) return
      for (const resolve of this.resumeWaiters.splice(0)) resolve()
      // A running pump decides with its next request; an idle one has nothing to keep it for.
      if (!this.running) this.giveTurnBack()
    }
  }

  /** Resolves once nothing is in flight or waiting. */
  whenIdle(): Promise<void> {
    if (!this.running && this.jobs.length === 0) return Promise.resolve()
    return new Promise((resolve) => this.idleWaiters.push(resolve))
  }

  /** The next job, rows in view first, and whether its row is in view. */
  private takeNext(): { job: PictureListJob | undefined; inView: boolean } {
    let seen: ReadonlySet<string> = new Set()
    try {
      seen = this.options.rowsInView?.() ?? seen
    } catch {
      // Without a view the list order holds.
    }
    const found = seen.size > 0 ? this.jobs.findIndex((job) => seen.has(String(job.key))) : -1
    return { job: this.jobs.splice(Math.max(found, 0), 1)[0], inView: found >= 0 }
  }

  private keepTurn(): void {
    this.turn ??= this.options.reserve?.()
  }

  private giveTurnBack(): void {
    const giveBack = this.turn
    this.turn = undefined
    giveBack?.()
  }

  private async pump(): Promise<void> {
    if (this.running) return
    this.running = true
    // The lists of rows in view keep the background turn between them; the others take turns
    // with the rest of the page's background work, so that a seller paging on never holds it up.
    try {
      while (this.jobs.length > 0) {
        await this.options.whenQuiet()
        if (this.holds > 0) {
          await new Promise<void>((resolve) => this.resumeWaiters.push(resolve))
          continue
        }
        const { job, inView } = this.takeNext()
        if (!job) break
        if (inView) this.keepTurn()
        else this.giveTurnBack()
        try {
          await job.run()
        } catch {
          // A job reports its own failure; the queue goes on with the next one.
        }
      }
    } finally {
      this.running = false
      if (this.holds === 0) this.giveTurnBack()
      for (const resolve of this.idleWaiters.splice(0)) resolve()
    }
  }
}
