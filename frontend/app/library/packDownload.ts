// The pack on the download server as a source of the front-to-back reader: the first
// response (the whole file) gives the size and is read as the entries arrive; the end of
// the file, where the archive's directory lies, comes from one byte-range request. So each
// track is installed as its bytes arrive and no copy of the pack is kept anywhere.

import { PACK_MESSAGES, httpStatusMessage } from '~/utils/packMessages'
import { PackError } from './install'
import { SequentialPackReader, type PackSource } from './packReader'

const errorText = (err: unknown) => (err instanceof Error ? err.message : String(err))

/** Counts the bytes that pass. */
function counted(stream: ReadableStream<Uint8Array>, count: (n: number) => void): ReadableStream<Uint8Array> {
  return stream.pipeThrough(new TransformStream<Uint8Array, Uint8Array>({
    transform(chunk, controller) {
      count(chunk.length)
      controller.enqueue(chunk)
    },
  }))
}

/**
 * Opens the pack at `url`: fails with the desktop program's messages for a refused
 * connection or a status outside 200–299. `onBytes` hears the bytes received so far.
 */
export async function openPackDownload(url: string, onBytes: (received: number) => void): Promise<SequentialPackReader> {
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

  let received = 0
  const count = (n: number) => {
    received += n
    onBytes(received)
  }
  const broken = (err: unknown) => (err instanceof PackError ? err : new PackError(PACK_MESSAGES.transferBroken + errorText(err)))

  async function rangeRequest(start: number, end?: number): Promise<Response> {
    let r: Response
    try {
      r = await fetch(url, { cache: 'no-store', headers: { Range: `bytes=${start}-${end ?? ''}` } })
    } catch (err) {
      throw broken(err)
    }
    if (r.status !== 206 && r.status !== 200) {
      r.body?.cancel().catch(() => {})
      throw new PackError(httpStatusMessage(r.status))
    }
    // A server on another origin may hide Content-Range; when it shows it, it must be this file.
    const range = r.headers.get('Content-Range')
    if (r.status === 206 && range && Number(/\/(\d+)$/.exec(range)?.[1]) !== size) {
      r.body?.cancel().catch(() => {})
      throw new PackError(PACK_MESSAGES.packChanged)
    }
    return r
  }

  const source: PackSource = {
    size,
    async open(offset) {
      const r = await rangeRequest(offset)
      if (!r.body) throw broken(new Error('respuesta sin contenido'))
      // A server that ignores the range sends the file from its start.
      return { stream: counted(r.body, count), start: r.status === 206 ? offset : 0 }
    },
    async read(start, end) {
      const r = await rangeRequest(start, end - 1)
      if (r.status !== 206) {
        r.body?.cancel().catch(() => {})
        throw new PackError(PACK_MESSAGES.noRanges)
      }
      let bytes: Uint8Array
      try {
        bytes = new Uint8Array(await r.arrayBuffer())
      } catch (err) {
        throw broken(err)
      }
      if (bytes.length !== end - start) throw broken(new Error(`se recibieron ${bytes.length} de ${end - start} bytes`))
      count(bytes.length)
      return bytes
    },
    failure: broken,
  }
  return new SequentialPackReader(source, counted(response.body, count))
}
