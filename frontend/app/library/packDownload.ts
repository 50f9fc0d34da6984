// The pack on the download server read as the ZIP reader asks for it, without a copy of
// the whole file anywhere: the end of the file (where the archive's directory lies) comes
// from one byte-range request, and the entries from one response read front to back, so
// each track is installed as its bytes arrive. A read that jumps far ahead, or back,
// reopens the response at that byte with a range request.

import { Reader } from '@zip.js/zip.js/lib/zip-core-native.js'
import { PACK_MESSAGES, httpStatusMessage } from '~/utils/packMessages'
import { PackError } from './install'

/** The end of the file fetched at once: the directory of 1,839 tracks takes about 200 KB. */
const TAIL_BYTES = 1024 * 1024
/** A gap shorter than this is read through; a longer one is skipped with a new request. */
const SKIP_BYTES = 4 * 1024 * 1024

const errorText = (err: unknown) => (err instanceof Error ? err.message : String(err))

export interface DownloadCallbacks {
  /** Bytes received from the server so far. */
  onBytes(received: number): void
}

/** Opens the pack: the first response gives its size; its body is kept as the front-to-back stream. */
export async function openPackDownload(url: string, callbacks: DownloadCallbacks): Promise<PackDownloadReader> {
  let response: Response
  try {
    response = await fetch(url, { cache: 'no-store' })
  } catch (err) {
    throw new PackError(`${PACK_MESSAGES.connect}${url}: ${errorText(err)}`)
  }
  if (!response.ok) {
    response.body?.cancel().catch(() => {})
    throw new PackError(httpStatusMessage(response.status))
  }
  const size = Number(response.headers.get('Content-Length'))
  if (!Number.isSafeInteger(size) || size <= 0 || !response.body) {
    response.body?.cancel().catch(() => {})
    throw new PackError(PACK_MESSAGES.noRanges)
  }
  return new PackDownloadReader(url, size, response.body, callbacks)
}

export class PackDownloadReader extends Reader<string> {
  declare size: number
  private url: string
  private callbacks: DownloadCallbacks
  private received = 0
  private tail: Uint8Array | null = null
  private tailStart = 0
  private body: ReadableStreamDefaultReader<Uint8Array> | null
  private position = 0
  private pending: Uint8Array | null = null

  constructor(url: string, size: number, body: ReadableStream<Uint8Array>, callbacks: DownloadCallbacks) {
    super(url)
    this.url = url
    this.size = size
    this.callbacks = callbacks
    this.body = body.getReader()
  }

  override async init(): Promise<void> {}

  /** Stops every transfer still open. */
  close(): void {
    this.body?.cancel().catch(() => {})
    this.body = null
  }

  private count(bytes: number) {
    this.received += bytes
    this.callbacks.onBytes(this.received)
  }

  private async rangeRequest(start: number, end?: number): Promise<Response> {
    let response: Response
    try {
      response = await fetch(this.url, {
        cache: 'no-store',
        headers: { Range: `bytes=${start}-${end ?? ''}` },
      })
    } catch (err) {
      throw new PackError(PACK_MESSAGES.transferBroken + errorText(err))
    }
    if (response.status !== 206 && response.status !== 200) {
      response.body?.cancel().catch(() => {})
      throw new PackError(httpStatusMessage(response.status))
    }
    // A cross-origin server may hide Content-Range; when it shows it, it must be this file.
    const range = response.headers.get('Content-Range')
    const total = range ? Number(/\/(\d+)$/.exec(range)?.[1]) : this.size
    if (response.status === 206 && total !== this.size) {
      response.body?.cancel().catch(() => {})
      throw new PackError(PACK_MESSAGES.packChanged)
    }
    return response
  }

  private async loadTail(): Promise<void> {
    this.tailStart = Math.max(0, this.size - TAIL_BYTES)
    const response = await this.rangeRequest(this.tailStart, this.size - 1)
    if (response.status !== 206) {
      response.body?.cancel().catch(() => {})
      throw new PackError(PACK_MESSAGES.noRanges)
    }
    let bytes: Uint8Array
    try {
      bytes = new Uint8Array(await response.arrayBuffer())
    } catch (err) {
      throw new PackError(PACK_MESSAGES.transferBroken + errorText(err))
    }
    if (bytes.length !== this.size - this.tailStart) throw new PackError(`${PACK_MESSAGES.transferBroken}se recibieron ${bytes.length} de ${this.size - this.tailStart} bytes`)
    this.count(bytes.length)
    this.tail = bytes
  }

  /** The front-to-back response, reopened at `offset` with a range request. */
  private async reopen(offset: number): Promise<void> {
    this.close()
    this.pending = null
    const response = await this.rangeRequest(offset)
    if (!response.body) throw new PackError(`${PACK_MESSAGES.transferBroken}respuesta sin contenido`)
    this.body = response.body.getReader()
    // A server that ignores the range sends the file from its start.
    this.position = response.status === 206 ? offset : 0
  }

  /** The next bytes of the response, at most `max`. */
  private async next(max: number): Promise<Uint8Array> {
    if (!this.pending) {
      if (!this.body) await this.reopen(this.position)
      let result: ReadableStreamReadResult<Uint8Array>
      try {
        result = await this.body!.read()
      } catch (err) {
        throw new PackError(PACK_MESSAGES.transferBroken + errorText(err))
      }
      if (result.done) throw new PackError(`${PACK_MESSAGES.transferBroken}la conexión se cerró en el byte ${this.position} de ${this.size}`)
      this.count(result.value.length)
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

  private inTail(offset: number, length: number): boolean {
    return offset >= this.size - TAIL_BYTES && offset + length <= this.size
  }

  override async readUint8Array(offset: number, length: number): Promise<Uint8Array> {
    length = Math.max(0, Math.min(length, this.size - offset))
    if (this.inTail(offset, length)) {
      if (!this.tail) await this.loadTail()
      return this.tail!.slice(offset - this.tailStart, offset - this.tailStart + length)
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

  override createReadable({ offset = 0, size }: { offset?: number, size?: number } = {}): ReadableStream<Uint8Array> {
    const end = size === undefined ? this.size : Math.min(this.size, offset + size)
    let at = offset
    return new ReadableStream<Uint8Array>({
      pull: async (controller) => {
        if (at >= end) return controller.close()
        if (this.inTail(at, end - at)) {
          controller.enqueue(await this.readUint8Array(at, end - at))
          at = end
          return
        }
        await this.seek(at)
        const chunk = await this.next(end - at)
        at += chunk.length
        controller.enqueue(chunk)
      },
    })
  }
}
