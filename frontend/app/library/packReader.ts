// A pack read front to back, as the installation takes its entries in archive order: the
// ZIP reader's random reads are served from one stream over the file, and from one read of
// the file's end, where the archive's directory lies. A read far ahead, or back, reopens
// the stream at that byte. Nothing of the pack is held beyond the piece being read, and
// every read of the browser's storage or of the network costs a round trip, so a pack of
// thousands of entries costs a handful of them instead of several per entry.

import { Reader } from '@zip.js/zip.js/lib/zip-core-native.js'

/** The end of the file read at once: the directory of 1,839 tracks takes about 200 KB. */
const TAIL_BYTES = 1024 * 1024
/** A gap shorter than this is read through; a longer one is skipped by reopening the stream. */
const SKIP_BYTES = 4 * 1024 * 1024
const PIECE_BYTES = 1024 * 1024

/** Where the bytes come from: a chosen file, or the download server. */
export interface PackSource {
  readonly size: number
  /** A stream from `offset` to the end; `start` is where it really begins (0 when a server ignores the range). */
  open(offset: number): Promise<{ stream: ReadableStream<Uint8Array>, start: number }>
  /** The bytes from `start` up to `end` (exclusive). */
  read(start: number, end: number): Promise<Uint8Array>
  /** What a failure while reading becomes (the download's "Descarga interrumpida: ..."). */
  failure(err: unknown): unknown
}

export class SequentialPackReader extends Reader<PackSource> {
  declare size: number
  private source: PackSource
  private tail: Uint8Array | null = null
  private tailStart: number
  private body: ReadableStreamDefaultReader<Uint8Array> | null = null
  private position = 0
  private pending: Uint8Array | null = null

  constructor(source: PackSource, opened?: ReadableStream<Uint8Array>) {
    super(source)
    this.source = source
    this.size = source.size
    this.tailStart = Math.max(0, source.size - TAIL_BYTES)
    if (opened) this.body = opened.getReader()
  }

  override async init(): Promise<void> {}

  /** Stops the stream still open. */
  close(): void {
    this.body?.cancel().catch(() => {})
    this.body = null
  }

  private async reopen(offset: number): Promise<void> {
    this.close()
    this.pending = null
    const { stream, start } = await this.source.open(offset)
    this.body = stream.getReader()
    this.position = start
  }

  /** The next bytes of the stream, at most `max`. */
  private async next(max: number): Promise<Uint8Array> {
    if (!this.pending) {
      if (!this.body) await this.reopen(this.position)
      let result: ReadableStreamReadResult<Uint8Array>
      try {
        result = await this.body!.read()
      } catch (err) {
        throw this.source.failure(err)
      }
      if (result.done) throw this.source.failure(new Error(`los datos terminaron en el byte ${this.position} de ${this.size}`))
      this.pending = result.value
    }
    const chunk = this.pending.length > max ? this.pending.subarray(0, max) : this.pending
    this.pending = chunk === this.pending ? null : this.pending.subarray(max)
    this.position += chunk.length
    return chunk
  }

  private async seek(offset: number): Promise<void> {
    if (offset < this.position || offset - this.position > SKIP_BYTES) await this.reopen(offset)
    while (this.position < offset) await this.next(offset - this.position)
  }

  private inTail(offset: number): boolean {
    return offset >= this.tailStart
  }

  override async readUint8Array(offset: number, length: number): Promise<Uint8Array> {
    length = Math.max(0, Math.min(length, this.size - offset))
    if (this.inTail(offset)) {
      this.tail ??= await this.source.read(this.tailStart, this.size)
      return this.tail.slice(offset - this.tailStart, offset - this.tailStart + length)
    }
    if (offset + length > this.tailStart) {
      // Straddles the start of the tail: the part before it from the stream.
      const head = await this.readUint8Array(offset, this.tailStart - offset)
      const rest = await this.readUint8Array(this.tailStart, offset + length - this.tailStart)
      const out = new Uint8Array(length)
      out.set(head)
      out.set(rest, head.length)
      return out
    }
    await this.seek(offset)
    const out = new Uint8Array(length)
    let filled = 0
    while (filled < length) {
      const chunk = await this.next(length - filled)
      out.set(chunk, filled)
      filled += chunk.length
    }
    return out
  }

  /**
   * Hands the `size` bytes from `offset` on to `visit` in order, as the stream brings
   * them: views into the stream's own pieces (valid during the call), so nothing is
   * copied on the way to the library's files.
   */
  async forEachPiece(offset: number, size: number, visit: (piece: Uint8Array) => void): Promise<void> {
    const end = Math.min(this.size, offset + size)
    const streamEnd = Math.min(end, this.tailStart)
    if (offset < streamEnd) {
      await this.seek(offset)
      while (this.position < streamEnd) visit(await this.next(streamEnd - this.position))
    }
    const from = Math.max(offset, this.tailStart)
    if (from < end) {
      this.tail ??= await this.source.read(this.tailStart, this.size)
      visit(this.tail.subarray(from - this.tailStart, end - this.tailStart))
    }
  }

  override createReadable({ offset = 0, size }: { offset?: number, size?: number } = {}): ReadableStream<Uint8Array> {
    const end = size === undefined ? this.size : Math.min(this.size, offset + size)
    let at = offset
    return new ReadableStream<Uint8Array>({
      pull: async (controller) => {
        if (at >= end) return controller.close()
        if (this.inTail(at) || end > this.tailStart) {
          const piece = await this.readUint8Array(at, Math.min(end - at, TAIL_BYTES))
          at += piece.length
          controller.enqueue(piece)
          return
        }
        await this.seek(at)
        // Pieces of up to a megabyte: each piece costs a pass through the ZIP reader's
        // streams and a write, whatever its size, and the file's own pieces are small.
        const piece = new Uint8Array(Math.min(end - at, PIECE_BYTES))
        let filled = 0
        while (filled < piece.length) {
          const chunk = await this.next(piece.length - filled)
          piece.set(chunk, filled)
          filled += chunk.length
        }
        at += filled
        controller.enqueue(piece)
      },
    })
  }
}

/** A chosen file as a pack source; its read errors stay as they are. */
export function fileSource(file: Blob): PackSource {
  return {
    size: file.size,
    open: async (offset) => ({ stream: file.slice(offset).stream() as ReadableStream<Uint8Array>, start: offset }),
    read: async (start, end) => new Uint8Array(await file.slice(start, end).arrayBuffer()),
    failure: (err) => err,
  }
}
