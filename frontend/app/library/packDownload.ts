// The pack on the download server as a source of the front-to-back reader: the first
// response (the whole file) gives the size and is read as the entries arrive; the end of
// the file, where the archive's directory lies, comes from one byte-range request. So each
// track is installed as its bytes arrive and no copy of the pack is kept anywhere.
//
// A download that stops half-way leaves a note in the library folder: which pack it was
// (address, size, date and tag the server gave) and how many entries it had installed.
// The next download of the same pack does not fetch those tracks again.

import { PACK_MESSAGES, httpStatusMessage } from '~/utils/library/packMessages'
import { PackError } from './install'
import { SequentialPackReader, type PackSource } from './packReader'
import { libraryFolder } from './store'

/** Which pack a download reads: a resumed download must read the very same file. */
export interface PackIdentity {
  url: string
  size: number
  lastModified: string | null
  etag: string | null
}

/** The note an unfinished download leaves: its pack, and the entries before `nextEntry` installed. */
export interface UnfinishedDownload {
  pack: PackIdentity
  nextEntry: number
}

const NOTE_FILE = 'descarga-pendiente.json'

const samePack = (a: PackIdentity, b: PackIdentity) =>
  a.url === b.url && a.size === b.size && a.lastModified === b.lastModified && a.etag === b.etag

/** How many entries of `pack` an earlier, unfinished download of it installed (0 for another pack). */
export async function resumableEntries(pack: PackIdentity): Promise<number> {
  try {
    const library = await libraryFolder(false)
    const file = await (await library!.getFileHandle(NOTE_FILE)).getFile()
    const note = JSON.parse(await file.text()) as UnfinishedDownload
    return note?.pack && samePack(note.pack, pack) && Number.isSafeInteger(note.nextEntry) ? note.nextEntry : 0
  } catch {
    return 0
  }
}

/** Writes (or, with null, removes) the note of an unfinished download; a failure only costs a later re-download. */
export async function noteUnfinishedDownload(note: UnfinishedDownload | null): Promise<void> {
  try {
    const library = await libraryFolder(note !== null)
    if (!library) return
    if (!note) {
      await library.removeEntry(NOTE_FILE).catch(() => {})
      return
    }
    const handle = await (await library.getFileHandle(NOTE_FILE, { create: true }) as FileSystemFileHandle & {
      createSyncAccessHandle(): Promise<FileSystemSyncAccessHandle>
    }).createSyncAccessHandle()
    try {
      const bytes = new TextEncoder().encode(JSON.stringify(note))
      handle.truncate(0)
      handle.write(bytes, { at: 0 })
      handle.flush()
    } finally {
      handle.close()
    }
  } catch {
    // without the note the next download installs every track again
  }
}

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
export async function openPackDownload(url: string, onBytes: (received: number) => void): Promise<{ reader: SequentialPackReader, pack: PackIdentity }> {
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
  const pack = { url, size, lastModified: response.headers.get('Last-Modified'), etag: response.headers.get('ETag') }
  return { reader: new SequentialPackReader(source, counted(response.body, count)), pack }
}
