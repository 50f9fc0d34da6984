// Installs the tracks of an opened pack into the browser's library, entry by entry in
// archive order, by the desktop program's rules: each track is written to a temporary
// file directly in the library folder, forced to disk, and renamed into its kind folder;
// the first failure stops the installation and keeps what was installed before it.
// Runs in the library's worker: tracks are written through synchronous access handles.

import type { Entry, FileEntry } from '@zip.js/zip.js'
import type { TrackKind } from '~/utils/hymns'
import { TRACK_KINDS } from '~/utils/hymns'
import { packTrack, temporaryTrackName } from '~/utils/audioLibrary'
import {
  PACK_MESSAGES, entryMessage, extractingMessage, kindFolderMessage, quotaMessage, saveMessage, syncMessage,
  temporaryMessage, writeMessage,
} from '~/utils/packMessages'
import type { PackProgressLike } from '~/utils/audioStatus'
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
}

/**
 * What the pack adds to the storage in use: every track it installs, less the tracks of
 * the same name it replaces, plus room for the largest track while it is written beside
 * the one it replaces.
 */
async function neededBytes(tracks: { kind: TrackKind, fileName: string, size: number }[]): Promise<number> {
  const { tracks: stored } = await scanLibrary()
  let needed = 0
  let largest = 0
  for (const t of tracks) {
    needed += t.size - (stored[t.kind].get(t.fileName) ?? 0)
    largest = Math.max(largest, t.size)
  }
  return Math.max(0, needed) + largest
}

/** Refuses a pack the storage cannot hold, before anything of it is written. */
async function checkQuota(entries: Entry[], estimate: StorageEstimate | null): Promise<void> {
  const tracks = entries.flatMap((e) => {
    const t = e.directory ? null : packTrack(e.filename)
    return t ? [{ ...t, size: e.uncompressedSize }] : []
  })
  if (!tracks.length || !estimate) return
  const needed = await neededBytes(tracks)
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

/** A writable stream that puts each chunk at the end of the file behind `handle`. */
function fileWritable(handle: SyncHandle): WritableStream<Uint8Array> {
  let at = 0
  return new WritableStream({
    write(chunk) {
      let done = 0
      while (done < chunk.byteLength) {
        const n = handle.write(done ? chunk.subarray(done) : chunk, { at: at + done })
        if (n <= 0) throw new Error('no se pudo escribir en el almacenamiento')
        done += n
      }
      at += done
    },
  })
}

/** Installs every track of the pack; returns how many were installed. */
export async function installPack(entries: Entry[], options: InstallOptions): Promise<number> {
  await checkQuota(entries, options.estimate)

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
  let lastReport = Date.now()
  if (options.reportExtracting) options.report({ stage: 'extracting', processed: 0, total: n, message: PACK_MESSAGES.extractingStart })

  for (let i = 0; i < n; i++) {
    const entry = entries[i]!
    // An entry that cannot be read stops the installation, even one that would be skipped.
    if (entry.encrypted) throw new PackError(entryMessage(i) + 'File contains encrypted entry')
    if (!entry.directory && !READABLE_METHODS.has(entry.compressionMethod)) {
      throw new PackError(entryMessage(i) + `Compression method not supported (${entry.compressionMethod})`)
    }
    const track = entry.directory ? null : packTrack(entry.filename)
    if (!track) continue

    const destination = trackPath(track.kind, track.fileName)
    const temporaryName = temporaryTrackName(track, i)
    let handle: SyncHandle
    let fileHandle: FileSystemFileHandle
    try {
      fileHandle = await library.getFileHandle(temporaryName, { create: true })
      handle = await (fileHandle as WithSyncHandle).createSyncAccessHandle()
      handle.truncate(0)
    } catch (err) {
      return fail(temporaryMessage(`${LIBRARY_PATH}/${temporaryName}`), err)
    }
    try {
      try {
        await (entry as FileEntry).getData(fileWritable(handle), { checkSignature: true })
      } catch (err) {
        fail(writeMessage(destination), err)
      }
      try {
        handle.flush()
      } catch (err) {
        fail(syncMessage(destination), err)
      }
    } catch (err) {
      // The unfinished track would only take room in the browser's quota: it goes.
      handle.close()
      await removeIfPresent(library, temporaryName)
      throw err
    }
    handle.close()
    await removeIfPresent(kinds[track.kind], track.fileName)
    try {
      await (fileHandle as Movable).move(kinds[track.kind], track.fileName)
    } catch (err) {
      fail(saveMessage(destination), err)
    }
    installed++
    const now = Date.now()
    if (options.reportExtracting && (now - lastReport >= REPORT_EVERY_MS || i + 1 === n)) {
      options.report({ stage: 'extracting', processed: i + 1, total: n, message: extractingMessage(installed) })
      lastReport = now
    }
  }
  if (!installed) throw new PackError(PACK_MESSAGES.noTracks)
  return installed
}
