// The browser's offline library: the folder "cantorio" in the site's origin-private file
// system, with one folder per track kind, laid out and counted like the desktop
// program's library. Reading works on any thread; writing tracks (library/install.ts)
// needs a dedicated worker.

import { TRACK_KINDS, type TrackKind } from '~/utils/trackKinds'
import type { AudioStatusLike } from '~/utils/library/audioStatus'
import {
  LIBRARY_FOLDER, MAX_TRACK_BYTES, isInstallTemporary, isTrackFileName, matchesNumberPrefix, numberPrefix,
  requestedFileName, requestedKind, statusRecord, type KindCount,
} from '~/utils/library/audioLibrary'
import { PACK_MESSAGES, readTooLargeMessage } from '~/utils/library/packMessages'

/** How paths of the library read in messages and in the status record. */
export const LIBRARY_PATH = `/${LIBRARY_FOLDER}`
export const trackPath = (kind: string, fileName: string) => `${LIBRARY_PATH}/${kind}/${fileName}`

/** The library can be written here: an origin-private file system with synchronous access handles (workers only). */
export function opfsWritable(): boolean {
  return typeof navigator !== 'undefined' && typeof navigator.storage?.getDirectory === 'function'
    && typeof FileSystemFileHandle !== 'undefined' && 'createSyncAccessHandle' in FileSystemFileHandle.prototype
}

const isNotFound = (err: unknown) => (err as { name?: string } | null)?.name === 'NotFoundError'
  || (err as { name?: string } | null)?.name === 'TypeMismatchError'

export async function libraryFolder(create: boolean): Promise<FileSystemDirectoryHandle | null> {
  const root = await navigator.storage.getDirectory()
  try {
    return await root.getDirectoryHandle(LIBRARY_FOLDER, { create })
  } catch (err) {
    if (!create && isNotFound(err)) return null
    throw err
  }
}

export async function kindFolder(library: FileSystemDirectoryHandle, kind: TrackKind, create = false): Promise<FileSystemDirectoryHandle | null> {
  try {
    return await library.getDirectoryHandle(kind, { create })
  } catch (err) {
    if (!create && isNotFound(err)) return null
    throw err
  }
}

type Entries = AsyncIterable<[string, FileSystemHandle]>
const entriesOf = (dir: FileSystemDirectoryHandle) => (dir as unknown as { entries(): Entries }).entries()

/** The tracks of one kind folder: name → size. Missing folders and unreadable entries count as nothing. */
async function listTracks(dir: FileSystemDirectoryHandle | null): Promise<Map<string, number>> {
  const tracks = new Map<string, number>()
  if (!dir) return tracks
  const pending: Promise<void>[] = []
  try {
    for await (const [name, handle] of entriesOf(dir)) {
      if (handle.kind !== 'file' || !isTrackFileName(name)) continue
      pending.push((handle as FileSystemFileHandle).getFile().then(
        (file) => { if (file.size > 0) tracks.set(name, file.size) },
        () => {},
      ))
    }
  } catch {
    // a folder that cannot be listed counts as empty, as on the desktop
  }
  await Promise.all(pending)
  return tracks
}

export interface LibraryScan {
  status: AudioStatusLike
  tracks: Record<TrackKind, Map<string, number>>
}

/** The status record of the browser's library (created by nobody here: a missing library is all zeros). */
export async function scanLibrary(): Promise<LibraryScan> {
  const library = await libraryFolder(false)
  const tracks = {} as Record<TrackKind, Map<string, number>>
  const counts = {} as Record<TrackKind, KindCount>
  for (const kind of TRACK_KINDS) {
    tracks[kind] = await listTracks(library && await kindFolder(library, kind))
    let bytes = 0
    for (const size of tracks[kind].values()) bytes += size
    counts[kind] = { count: tracks[kind].size, bytes }
  }
  return { status: statusRecord(counts, LIBRARY_PATH), tracks }
}

/** Removes the whole library folder (tracks and any temporary file left by a failed installation). */
export async function removeLibrary(): Promise<void> {
  const root = await navigator.storage.getDirectory()
  try {
    await root.removeEntry(LIBRARY_FOLDER, { recursive: true })
  } catch (err) {
    if (!isNotFound(err)) throw err
  }
}

/**
 * Removes the temporary files that an installation cut off (its tab closed, the browser
 * ended) left in the library folder. Only for a caller that holds the pack lock: another
 * tab's installation writes its own there meanwhile. A file still open elsewhere stays.
 */
export async function sweepTemporaries(): Promise<void> {
  let library: FileSystemDirectoryHandle | null
  try {
    library = await libraryFolder(false)
  } catch {
    return
  }
  if (!library) return
  const leftovers: string[] = []
  try {
    for await (const [name, handle] of entriesOf(library)) {
      if (handle.kind === 'file' && isInstallTemporary(name)) leftovers.push(name)
    }
  } catch {
    // a folder that cannot be listed: nothing to sweep now
  }
  for (const name of leftovers) {
    try {
      await library.removeEntry(name)
    } catch {
      // in use or already gone: the next sweep tries again
    }
  }
}

async function fileIn(dir: FileSystemDirectoryHandle, name: string): Promise<File | null> {
  try {
    const file = await (await dir.getFileHandle(name)).getFile()
    return file
  } catch {
    return null
  }
}

/**
 * The stored file of a recording, by the same rules as the desktop program's track
 * reading: the kind word in any case (anything else reads "cantado"), only the last
 * component of the name, and when that file is missing the first stored file whose name
 * begins with the request's number (7.mp3 finds 007.mp3 or "007 - Titulo.mp3"); a file
 * larger than a recording can be is refused. Fails with the desktop program's messages.
 */
export async function findTrackFile(requested: string, filename: string): Promise<File> {
  const { file, path } = await locateTrackFile(requested, filename)
  if (file.size > MAX_TRACK_BYTES) throw new Error(readTooLargeMessage(path, MAX_TRACK_BYTES))
  return file
}

async function locateTrackFile(requested: string, filename: string): Promise<{ file: File, path: string }> {
  const library = await libraryFolder(false)
  if (!library) throw new Error(PACK_MESSAGES.localUnavailable)
  const kind = requestedKind(requested)
  const name = requestedFileName(filename)
  if (!name) throw new Error(PACK_MESSAGES.badFileName)
  const dir = await kindFolder(library, kind)
  if (dir) {
    const exact = await fileIn(dir, name)
    if (exact) return { file: exact, path: trackPath(kind, name) }
    const prefix = numberPrefix(name)
    if (prefix) {
      try {
        for await (const [stored, handle] of entriesOf(dir)) {
          if (handle.kind !== 'file' || !matchesNumberPrefix(stored, prefix)) continue
          const file = await fileIn(dir, stored)
          if (file) return { file, path: trackPath(kind, stored) }
        }
      } catch {
        // a folder that cannot be listed gives no match
      }
    }
  }
  throw new Error(PACK_MESSAGES.notFound + trackPath(kind, name))
}
