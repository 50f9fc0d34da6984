// The browser library's worker: the status, an import from a chosen file, a download and
// the removal of the library, off the page's thread. One pack operation at a time in the
// whole browser (all tabs and windows of the site), by a named lock that plays the part
// of the desktop program's operation guard.
//
// Messages in:  { id, op: 'status' | 'import' | 'download' | 'delete', file?, url?, estimate? }
// Messages out: { id, progress } while it runs, then { id, result } or { id, error }.

/// <reference lib="webworker" />

import { ZipReader, configure, type Entry } from '@zip.js/zip.js/lib/zip-core-native.js'
import type { AudioStatusLike, PackProgressLike } from '~/utils/library/audioStatus'
import { PACK_MESSAGES, downloadingMessage, isAllowedDownloadUrl } from '~/utils/library/packMessages'
import { PackError, installPack, type StorageEstimate } from './install'
import { noteUnfinishedDownload, openPackDownload, resumableEntries, type PackIdentity } from './packDownload'
import { SequentialPackReader, fileSource } from './packReader'
import { opfsWritable, removeLibrary, scanLibrary, sweepTemporaries } from './store'

// Decompression runs here, on the platform's own decompression streams: no further workers.
configure({ useWebWorkers: false, useCompressionStream: true })

const scope = self as unknown as DedicatedWorkerGlobalScope

const LOCK = 'cantorio-audio-pack'
const DOWNLOAD_REPORT_EVERY_MS = 150
const NOTE_EVERY_MS = 2000

type Request = { id: number, op: 'status' } | { id: number, op: 'delete' }
  | { id: number, op: 'import', file: File, estimate: StorageEstimate | null }
  | { id: number, op: 'download', url: string, estimate: StorageEstimate | null }

const errorText = (err: unknown) => (err instanceof Error ? err.message : String(err))

/**
 * Runs `work` holding the pack lock, after sweeping what an installation cut off left
 * behind; fails at once with `busyMessage` when someone holds it.
 */
async function exclusively<T>(busyMessage: string, work: () => Promise<T>): Promise<T> {
  const locks = (navigator as Navigator & { locks?: LockManager }).locks
  // Without locks no tab can tell another's installation from leftovers: nothing is swept.
  if (!locks) return work()
  let result!: T
  await locks.request(LOCK, { ifAvailable: true }, async (lock) => {
    if (!lock) throw new PackError(busyMessage)
    await sweepTemporaries()
    result = await work()
  })
  return result
}

/**
 * The status, first sweeping leftovers when no installation runs in any tab (a page's
 * start asks for it, so a cut-off installation's files go with the next visit). While one
 * runs its own temporary files are left alone.
 */
async function status(): Promise<AudioStatusLike> {
  const locks = (navigator as Navigator & { locks?: LockManager }).locks
  if (locks) {
    await locks.request(LOCK, { ifAvailable: true }, async (lock) => {
      if (lock) await sweepTemporaries()
    })
  }
  return statusNow()
}

async function statusNow(): Promise<AudioStatusLike> {
  return (await scanLibrary()).status
}

/** Entries of the pack's directory; a reader that is not a ZIP archive gives "Archivo ZIP invalido". */
async function readDirectory(zip: ZipReader<unknown>, openPrefix: string): Promise<Entry[]> {
  try {
    return await zip.getEntries()
  } catch (err) {
    if (err instanceof PackError) throw err
    const name = (err as { name?: string } | null)?.name
    if (name === 'NotReadableError' || name === 'NotFoundError') throw new PackError(openPrefix + errorText(err))
    throw new PackError(PACK_MESSAGES.zipInvalid + errorText(err))
  }
}

async function importZip(file: File, estimate: StorageEstimate | null, report: (p: PackProgressLike) => void): Promise<AudioStatusLike> {
  return exclusively(PACK_MESSAGES.busy, async () => {
    if (!(file instanceof File)) throw new PackError(PACK_MESSAGES.zipMissing)
    const reader = new SequentialPackReader(fileSource(file))
    const zip = new ZipReader(reader)
    try {
      const entries = await readDirectory(zip, PACK_MESSAGES.zipOpen)
      // The tracks an unfinished download had installed may be replaced now.
      await noteUnfinishedDownload(null)
      await installPack(entries, { estimate, report, reportExtracting: true, reader, dataEnd: zip.directoryOffset ?? reader.size })
    } finally {
      reader.close()
    }
    const result = await statusNow()
    report({ stage: 'done', processed: result.totalCount, total: result.totalCount, message: PACK_MESSAGES.importDone })
    return result
  })
}

async function download(url: string, estimate: StorageEstimate | null, report: (p: PackProgressLike) => void): Promise<AudioStatusLike> {
  return exclusively(PACK_MESSAGES.busy, async () => {
    if (!isAllowedDownloadUrl(url)) throw new PackError(PACK_MESSAGES.urlRefused)
    report({ stage: 'downloading', processed: 0, total: 0, message: PACK_MESSAGES.connecting })
    let last = Date.now()
    let size = 0
    let reader: SequentialPackReader | null = null
    let pack: PackIdentity | null = null
    let finished = false
    let nextEntry = 0
    let noted = 0
    // One write of the note at a time (each holds the file's only access handle).
    let noting: Promise<void> = Promise.resolve()
    const note = (value: Parameters<typeof noteUnfinishedDownload>[0]) => {
      noting = noting.then(() => noteUnfinishedDownload(value))
      return noting
    }
    try {
      ({ reader, pack } = await openPackDownload(url, (received) => {
        const now = Date.now()
        if (now - last < DOWNLOAD_REPORT_EVERY_MS) return
        last = now
        report({ stage: 'downloading', processed: received, total: size, message: downloadingMessage(received, size) })
      }))
      size = reader.size
      const zip = new ZipReader(reader)
      const entries = await readDirectory(zip, PACK_MESSAGES.zipOpen)
      const installedBefore = await resumableEntries(pack)
      nextEntry = installedBefore
      await installPack(entries, {
        estimate, report, reportExtracting: false, installedBefore, reader, dataEnd: zip.directoryOffset ?? reader.size,
        onPlaced(index) {
          nextEntry = Math.max(nextEntry, index + 1)
          const now = Date.now()
          if (now - noted < NOTE_EVERY_MS) return
          noted = now
          void note({ pack: pack!, nextEntry })
        },
      })
      finished = true
    } finally {
      reader?.close()
      // Finished: no note; stopped half-way: where the next download of this pack goes on.
      // (A download that never reached the pack leaves an earlier note as it was.)
      if (pack) await note(finished || nextEntry === 0 ? null : { pack, nextEntry })
    }
    const result = await statusNow()
    report({ stage: 'done', processed: result.totalCount, total: result.totalCount, message: PACK_MESSAGES.downloadDone })
    return result
  })
}

async function remove(): Promise<AudioStatusLike> {
  return exclusively(PACK_MESSAGES.deleteBusy, async () => {
    await removeLibrary()
    return statusNow()
  })
}

async function handle(request: Request): Promise<AudioStatusLike> {
  if (!opfsWritable()) throw new PackError(PACK_MESSAGES.unsupported)
  const report = (progress: PackProgressLike) => scope.postMessage({ id: request.id, progress })
  switch (request.op) {
    case 'status': return status()
    case 'import': return importZip(request.file, request.estimate, report)
    case 'download': return download(request.url, request.estimate, report)
    case 'delete': return remove()
  }
}

scope.onmessage = (event: MessageEvent<Request>) => {
  const request = event.data
  handle(request).then(
    (result) => scope.postMessage({ id: request.id, result }),
    (err) => scope.postMessage({ id: request.id, error: errorText(err) }),
  )
}
