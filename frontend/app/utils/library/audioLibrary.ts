// The offline library's layout rules, shared by every backend: which file counts as a
// track, which pack entry is installed and where, the temporary name of a track being
// written, how a status record is built from the counts, and which stored file answers
// a request for a track.

import { DEFAULT_TRACK_KIND, TRACK_KINDS, isTrackKind, type TrackKind } from '../trackKinds'
import type { AudioStatusLike } from './audioStatus'

/** A kind folder counts as complete from this many tracks (600, not 613). */
export const READY_MIN_TRACKS = 600

/** Name of the library folder, which holds one folder per track kind. */
export const LIBRARY_FOLDER = 'cantorio'

/** A file in a kind folder is a track when its extension is "mp3" in any letter case (and it is not empty). */
export function isTrackFileName(name: string): boolean {
  const dot = name.lastIndexOf('.')
  // A leading dot does not start an extension (".mp3" is a hidden file without one).
  if (dot <= 0) return false
  return name.slice(dot + 1).toLowerCase() === 'mp3'
}

export interface PackTrack {
  kind: TrackKind
  fileName: string
}

const isSeparator = (c: string) => c === '/' || c === '\\'

/**
 * Where a pack entry is installed, or null when it is skipped: a file (not a folder
 * entry) with a relative name free of "..", whose first kind folder from the left stands
 * directly above it, whose name does not begin with "." and ends with ".mp3".
 */
export function packTrack(name: string): PackTrack | null {
  if (!name || isSeparator(name.at(-1)!) || isSeparator(name[0]!) || name.includes('\0')) return null
  const parts = name.split(/[/\\]/)
  if (/^[A-Za-z]:/.test(parts[0]!)) return null
  if (parts.includes('..')) return null
  const components = parts.filter((p) => p !== '' && p !== '.')
  if (components.length < 2) return null
  const at = components.findIndex((c) => isTrackKind(c.toLowerCase()))
  if (at < 0 || at !== components.length - 2) return null
  const fileName = components.at(-1)!
  if (fileName.startsWith('.') || !fileName.toLowerCase().endsWith('.mp3')) return null
  return { kind: components[at]!.toLowerCase() as TrackKind, fileName }
}

/** The name a track is written under, directly in the library folder, before it is renamed into place. */
export function temporaryTrackName(track: PackTrack, entryIndex: number): string {
  return `${track.kind}/${track.fileName}`.replace(/[/\\]/g, '_') + `.${entryIndex}.tmp`
}

/**
 * Whether a file directly in the library folder is an installation's temporary file, left
 * behind when the installation was cut off: the form above, or the short form
 * ".install-<index>.tmp" of the desktop program. Nothing else there is touched.
 */
export function isInstallTemporary(name: string): boolean {
  if (!name.endsWith('.tmp')) return false
  const stem = name.slice(0, -'.tmp'.length)
  if (stem.startsWith('.install-')) return /^[0-9]+$/.test(stem.slice('.install-'.length))
  const dot = stem.lastIndexOf('.')
  if (dot < 0 || !/^[0-9]+$/.test(stem.slice(dot + 1))) return false
  return TRACK_KINDS.some((kind) => stem.length > kind.length + 1 && stem.startsWith(`${kind}_`))
}

/**
 * The largest file accepted as one recording, installed or read (the desktop program's
 * bound): an hour of 320 kbps stereo is about 144 MB, so anything larger is not a hymn's
 * recording.
 */
export const MAX_TRACK_BYTES = 200 * 1024 * 1024

export interface KindCount {
  count: number
  bytes: number
}

/** The status record of one library folder; the key order is the one the desktop program reports. */
export function statusRecord(counts: Record<TrackKind, KindCount>, targetDir: string): AudioStatusLike {
  const perKind = Object.fromEntries(TRACK_KINDS.map((k) => [`${k}Count`, counts[k].count]))
  const sum = (field: keyof KindCount) => TRACK_KINDS.reduce((n, k) => n + counts[k][field], 0)
  return {
    ready: TRACK_KINDS.every((k) => counts[k].count >= READY_MIN_TRACKS),
    ...perKind,
    totalCount: sum('count'),
    installedBytes: sum('bytes'),
    targetDir,
    foundDownloadZip: null,
  }
}

/** The kind folder a track request reads from: a kind's name in any case, else the default kind. */
export function requestedKind(requested: string): TrackKind {
  const lower = requested.toLowerCase()
  return isTrackKind(lower) ? lower : DEFAULT_TRACK_KIND
}

/**
 * The last component of a requested file name ("/" and "\" separate, trailing ones are
 * ignored), so a request never leaves its kind folder; null when there is none.
 */
export function requestedFileName(filename: string): string | null {
  const parts = filename.split(/[/\\]/).filter((p) => p !== '')
  const last = parts.at(-1)
  if (!last || last === '..' || last === '.' || /^[A-Za-z]:$/.test(last)) return null
  return last
}

/**
 * The prefix a stored file must begin with to answer a request by number: the request's
 * leading digits as a number, at least three digits wide; null without digits or when the
 * number does not fit in 32 bits.
 */
export function numberPrefix(fileName: string): string | null {
  const digits = /^[0-9]+/.exec(fileName)?.[0]
  if (!digits) return null
  const value = Number(digits)
  if (!Number.isSafeInteger(value) || value > 0xFFFFFFFF) return null
  return String(value).padStart(3, '0')
}

/** Whether a stored file answers a request by number prefix. */
export function matchesNumberPrefix(storedName: string, prefix: string): boolean {
  return storedName.startsWith(prefix) && storedName.toLowerCase().endsWith('.mp3')
}
