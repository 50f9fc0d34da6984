// Installs the tracks of an opened pack into the browser's library, entry by entry in
// archive order, by the desktop program's rules: each track is written to a temporary
// file directly in the library folder, forced to disk, and renamed into its kind folder;
// the first failure stops the installation and keeps what was installed before it.
// Runs in the library's worker: tracks are written through synchronous access handles.

import type { Entry, FileEntry } from '@zip.js/zip.js'
import { TRACK_KINDS, type TrackKind } from '~/utils/trackKinds'
import { MAX_TRACK_BYTES, packTrack, temporaryTrackName, type PackTrack } from '~/utils/library/audioLibrary'
import {
  PACK_MESSAGES, entryMessage, extractingMessage, kindFolderMessage, quotaMessage, saveMessage, syncMessage,
  temporaryMessage, trackTooLargeMessage, writeMessage,
} from '~/utils/library/packMessages'
import type { PackProgressLike } from '~/utils/library/audioStatus'
import type { SequentialPackReader } from './packReader'
import { copyStoredEntry, isStoredEntry } from './storedEntry'
import { LIBRARY_PATH, kindFolder, libraryFolder, scanLibrary, trackPath } from './store'

/** A failure whose message is the final text for the user (it is not wrapped again). */
export class PackError extends Error {}

const errorMessage = (err: unknown) => (err instanceof Error ? err.message : String(err))
const isQuotaError = (err: unknown) => (err as { name?: string } | null)?.name === 'QuotaExceededError'
/** A failure of one step: the desktop program's text for it, or the clear refusal when the storage is full. */
const fail = (prefix: string, err: unknown): never => {
  if (err instanceof PackError) throw err
  if (isQuotaError(err)) throw new PackError(PACK_MESSAGES.storageFull)
  throw new PackError(prefix + errorMessage(err))
}

// Stored, deflated and deflate64 entries; anything else cannot be read, as an encrypted entry.
const READABLE_METHODS = new Set([0, 8, 9])
const REPORT_EVERY_MS = 120
/** How many temporary files are opened ahead of the track being copied (each holds a file of the storage open). */
const OPEN_AHEAD = 8

/** What the page's `navigator.storage.estimate()` said (workers may see another figure). */
export interface StorageEstimate {
  quota: number
  usage: number
}

export interface InstallOptions {
  /** The storage estimate taken by the page before the operation, when it has one. */
  estimate: StorageEstimate | null
  /** Sends a progress record. */
  report: (progress: PackProgressLike) => void
  /** Whether installation progress is reported ("extracting"); a download reports its transfer instead. */
  reportExtracting: boolean
  /**
   * Entries before this one were installed from this same pack by an earlier, unfinished
   * download: a track among them that is in place with its size is not read again.
   */
  installedBefore?: number
  /** Hears, in archive order, each entry whose track has taken its final name. */
  onPlaced?: (entryIndex: number) => void
  /** The reader the entries come from, for the stored entries copied straight from it. */
  reader: SequentialPackReader
  /** Where the entries' data must end: the start of the archive's directory. */
  dataEnd: number
}

type StoredTracks = Record<TrackKind, Map<string, number>>

/**
 * What the pack adds to the storage in use: every track it installs, less the tracks of
 * the same name it replaces, plus room for the largest track while it is written beside
 * the one it replaces.
 */
function neededBytes(tracks: { kind: TrackKind, fileName: string, size: number }[], stored: StoredTracks): number {
  let needed = 0
  let largest = 0
  for (const t of tracks) {
    needed += t.size - (stored[t.kind].get(t.fileName) ?? 0)
    largest = Math.max(largest, t.size)
  }
  return Math.max(0, needed) + largest
}

/**
 * Refuses, before anything of it is written, a pack with a track larger than a recording
 * can be (by the sizes its entries declare), and then a pack the storage cannot hold.
 */
function checkPackFits(entries: Entry[], estimate: StorageEstimate | null, stored: StoredTracks): void {
  const tracks = entries.flatMap((e) => {
    const t = e.directory ? null : packTrack(e.filename)
    return t ? [{ ...t, size: e.uncompressedSize }] : []
  })
  const tooLarge = tracks.find((t) => t.size > MAX_TRACK_BYTES)
  if (tooLarge) throw new PackError(trackTooLargeMessage(trackPath(tooLarge.kind, tooLarge.fileName), MAX_TRACK_BYTES))
  if (!tracks.length || !estimate) return
  const needed = neededBytes(tracks, stored)
  const available = estimate.quota - estimate.usage
  if (needed > available) throw new PackError(quotaMessage(needed, available))
}

async function removeIfPresent(dir: FileSystemDirectoryHandle, name: string): Promise<void> {
  try {
    await dir.removeEntry(name)
  } catch {
    // nothing there, or it cannot be removed: the rename reports what matters
  }
}

type SyncHandle = FileSystemSyncAccessHandle
type WithSyncHandle = FileSystemFileHandle & { createSyncAccessHandle(): Promise<SyncHandle> }
type Movable = FileSystemFileHandle & { move(dir: FileSystemDirectoryHandle, name: string): Promise<void> }

/**
 * A write that answered more bytes than it was given: Chromium reports a failed write so,
 * its file error as an unsigned count (measured: 4294967288, that is -8, "no space", once
 * the site's quota is full) instead of throwing.
 */
function refusedWrite(count: number): Error {
  const code = count | 0
  if (code === -8) return new DOMException('no queda espacio para el sitio', 'QuotaExceededError')
  return new Error(`no se pudo escribir en el almacenamiento (error ${code})`)
}

/**
 * Writes `chunk` at `at` in the file behind `handle`, refusing to go past the bound of a
 * recording's size (whatever the pack declares of the entry).
 */
function writeAt(handle: SyncHandle, chunk: Uint8Array, at: number, destination: string): void {
  if (at + chunk.byteLength > MAX_TRACK_BYTES) throw new PackError(trackTooLargeMessage(destination, MAX_TRACK_BYTES))
  let done = 0
  while (done < chunk.byteLength) {
    const asked = chunk.byteLength - done
    const n = handle.write(done ? chunk.subarray(done) : chunk, { at: at + done })
    if (n > asked) throw refusedWrite(n)
    if (n <= 0) throw new Error('no se pudo escribir en el almacenamiento')
    done += n
  }
}

/**
 * A writable stream that puts each chunk at the end of the file behind `handle`, and the
 * first failure of a write: the ZIP reader may report only what followed it (a stream that
 * could not be closed), while the storage's own refusal (its quota) is what the user needs.
 */
function fileWritable(handle: SyncHandle, destination: string): { stream: WritableStream<Uint8Array>, failure: () => unknown } {
  let at = 0
  let failure: unknown
  const stream = new WritableStream<Uint8Array>({
    write(chunk) {
      try {
        writeAt(handle, chunk, at, destination)
        at += chunk.byteLength
      } catch (err) {
        failure ??= err
        throw err
      }
    },
  })
  return { stream, failure: () => failure }
}

/** Copies entry i into its temporary file: a stored entry straight from the reader, any other through the ZIP reader. */
async function copyEntry(entry: Entry, handle: SyncHandle, destination: string, options: InstallOptions): Promise<void> {
  if (isStoredEntry(entry)) {
    try {
      await copyStoredEntry(options.reader, entry, options.dataEnd, (piece, at) => writeAt(handle, piece, at, destination))
    } catch (err) {
      fail(writeMessage(destination), err)
    }
    return
  }
  const writable = fileWritable(handle, destination)
  try {
    await (entry as FileEntry).getData(writable.stream, { checkSignature: true })
  } catch (err) {
    fail(writeMessage(destination), writable.failure() ?? err)
  }
}

/** Installs every track of the pack; returns how many were installed. */
export async function installPack(entries: Entry[], options: InstallOptions): Promise<number> {
  // The tracks already there: what the pack replaces (for the quota) and what must go before a rename.
  const { tracks: stored } = await scanLibrary()
  checkPackFits(entries, options.estimate, stored)

  let library: FileSystemDirectoryHandle
  try {
    library = (await libraryFolder(true))!
  } catch (err) {
    return fail(kindFolderMessage('cantado'), err)
  }
  const kinds = {} as Record<TrackKind, FileSystemDirectoryHandle>
  for (const kind of TRACK_KINDS) {
    try {
      kinds[kind] = (await kindFolder(library, kind, true))!
    } catch (err) {
      fail(kindFolderMessage(kind), err)
    }
  }

  const n = entries.length
  let installed = 0
  const placedNames = new Set<string>()
  let lastReport = Date.now()
  if (options.reportExtracting) options.report({ stage: 'extracting', processed: 0, total: n, message: PACK_MESSAGES.extractingStart })

  interface Temporary { name: string, fileHandle: FileSystemFileHandle, handle: SyncHandle }
  async function openTemporary(track: PackTrack, index: number): Promise<Temporary> {
    const name = temporaryTrackName(track, index)
    try {
      const fileHandle = await library.getFileHandle(name, { create: true })
      const handle = await (fileHandle as WithSyncHandle).createSyncAccessHandle()
      // Emptied only when a cut-off installation left it behind: a truncation is a round trip
      // to the browser (for the site's quota) even when there is nothing to cut.
      if (handle.getSize() > 0) handle.truncate(0)
      return { name, fileHandle, handle }
    } catch (err) {
      return fail(temporaryMessage(`${LIBRARY_PATH}/${name}`), err)
    }
  }
  async function discard(temporary: Temporary): Promise<void> {
    try {
      temporary.handle.close()
    } catch {
      // already closed
    }
    await removeIfPresent(library, temporary.name)
  }

  /** Renames a written track into its kind folder, after removing what stands there. */
  async function place(track: PackTrack, fileHandle: FileSystemFileHandle, mayExist: boolean): Promise<void> {
    const destination = trackPath(track.kind, track.fileName)
    if (mayExist) await removeIfPresent(kinds[track.kind], track.fileName)
    try {
      await (fileHandle as Movable).move(kinds[track.kind], track.fileName)
    } catch (err) {
      if (mayExist) fail(saveMessage(destination), err)
      // Something the scan does not count as a track (an empty file) may stand there.
      await removeIfPresent(kinds[track.kind], track.fileName)
      try {
        await (fileHandle as Movable).move(kinds[track.kind], track.fileName)
      } catch (again) {
        fail(saveMessage(destination), again)
      }
    }
  }

  /** Entry i stops the installation when it cannot be read, even one that would be skipped. */
  function checkReadable(i: number): void {
    const entry = entries[i]!
    if (entry.encrypted) throw new PackError(entryMessage(i) + 'File contains encrypted entry')
    if (!entry.directory && !READABLE_METHODS.has(entry.compressionMethod)) {
      throw new PackError(entryMessage(i) + `Compression method not supported (${entry.compressionMethod})`)
    }
  }
  const trackAt = (i: number) => (entries[i]!.directory ? null : packTrack(entries[i]!.filename))
  const alreadyInPlace = (i: number, track: PackTrack) =>
    i < (options.installedBefore ?? 0) && stored[track.kind].get(track.fileName) === entries[i]!.uncompressedSize
  /** The next entry from `from` on that is installed, unless an unreadable one comes first. */
  function nextTrack(from: number): number | null {
    for (let j = from; j < n; j++) {
      const e = entries[j]!
      if (e.encrypted || (!e.directory && !READABLE_METHODS.has(e.compressionMethod))) return null
      const track = trackAt(j)
      if (track && !alreadyInPlace(j, track)) return j
    }
    return null
  }

  // Each round trip to the browser's storage (creating a file, renaming it) overlaps with
  // the copy of neighbouring tracks: the temporary files of the next few tracks are being
  // opened while this one is copied (the storage answers several requests at once, and
  // opening one takes longer than copying a track), and this one is renamed while the next
  // is copied. Tracks still take their final names one after another, in archive order.
  const opening = new Map<number, Promise<Temporary>>()
  let openedUpTo = 0
  const openAhead = (from: number) => {
    openedUpTo = Math.max(openedUpTo, from)
    while (opening.size < OPEN_AHEAD) {
      const j = nextTrack(openedUpTo)
      if (j === null) {
        openedUpTo = n
        return
      }
      const temporary = openTemporary(trackAt(j)!, j)
      temporary.catch(() => {})
      opening.set(j, temporary)
      openedUpTo = j + 1
    }
  }
  let placing: { index: number, done: Promise<void> } | null = null
  const settle = async () => {
    if (!placing) return
    const { index, done } = placing
    placing = null
    await done
    installed++
    options.onPlaced?.(index)
    const now = Date.now()
    if (options.reportExtracting && (now - lastReport >= REPORT_EVERY_MS || index + 1 === n)) {
      options.report({ stage: 'extracting', processed: index + 1, total: n, message: extractingMessage(installed) })
      lastReport = now
    }
  }

  try {
    for (let i = 0; i < n; i++) {
      checkReadable(i)
      const track = trackAt(i)
      if (!track) continue
      if (alreadyInPlace(i, track)) {
        // Not read at all: a download does not fetch it again.
        await settle()
        installed++
        continue
      }

      const early = opening.get(i)
      opening.delete(i)
      openAhead(i + 1)
      const temporary = await (early ?? openTemporary(track, i))

      const destination = trackPath(track.kind, track.fileName)
      try {
        await copyEntry(entries[i]!, temporary.handle, destination, options)
        try {
          temporary.handle.flush()
        } catch (err) {
          fail(syncMessage(destination), err)
        }
        temporary.handle.close()
        await settle()
      } catch (err) {
        // The unfinished track would only take room in the browser's quota: it goes.
        await discard(temporary)
        throw err
      }
      const key = `${track.kind}/${track.fileName}`
      const mayExist = stored[track.kind].has(track.fileName) || placedNames.has(key)
      placedNames.add(key)
      const done = place(track, temporary.fileHandle, mayExist)
      done.catch(() => {})
      placing = { index: i, done }
    }
    await settle()
  } finally {
    for (const temporary of opening.values()) {
      const left = await temporary.catch(() => null)
      if (left) await discard(left)
    }
    // A rename still under way when something else failed: the track is in place if it ended well.
    if (placing) {
      const { index, done } = placing
      if (await done.then(() => true, () => false)) options.onPlaced?.(index)
    }
  }
  if (!installed) throw new PackError(PACK_MESSAGES.noTracks)
  return installed
}
