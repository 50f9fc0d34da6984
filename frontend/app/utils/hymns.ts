// The hymn record of the catalogue (/data/himnos.json) and the pure rules over it.

import type { TrackKind } from './trackKinds'

/**
 * Where each hymn's record is also served on its own, as `<id>.json` (the catalogue's record,
 * unchanged): a page that shows one hymn at a time loads that record, not the whole catalogue.
 */
export const HYMN_RECORDS_PATH = '/data/himnos'

/** The address of one hymn's own record; null for anything that is not a hymn's id. */
export function hymnRecordPath(id: unknown): string | null {
  return Number.isSafeInteger(id) && (id as number) > 0 ? `${HYMN_RECORDS_PATH}/${id}.json` : null
}

export interface HymnContent {
  id: number
  content: string
}

export interface HymnVerse {
  id: number
  number: number
  contents: HymnContent[]
}

export interface SequenceEntry {
  id: number
  position: number
  timestamp: number
  verseId: number
  verseContentId: number
}

export interface Hymn {
  id: number
  number: number
  title: string
  mp3Url?: string
  mp3UrlInstr?: string
  mp3Filename?: string
  hasAcapella: boolean
  bibleReference?: string
  verses: HymnVerse[]
  sequence: SequenceEntry[]
  hasSrt: boolean
}

export interface HymnsDocument {
  generatedAt: string
  hymns: Hymn[]
}

export const emptyHymnsDocument = (): HymnsDocument => ({ generatedAt: '', hymns: [] })

/** The `hymns` array of a loaded document; anything else (a text body, null) gives []. */
export function hymnsOf(doc: unknown): Hymn[] {
  const hymns = (doc as HymnsDocument | null | undefined)?.hymns
  return Array.isArray(hymns) ? hymns : []
}

/**
 * Lookup by id as a route gives it: the whole value converted as a number (surrounding
 * blanks ignored), so "12" and 12 find hymn 12, while "abc" finds nothing.
 */
export function findHymnById(hymns: readonly Hymn[], id: unknown): Hymn | undefined {
  const wanted = Number(id)
  if (Number.isNaN(wanted)) return undefined
  return hymns.find((h) => h.id === wanted)
}

/** Lookup by number, with no conversion: the string "12" never matches. */
export function findHymnByNumber(hymns: readonly Hymn[], number: unknown): Hymn | undefined {
  return hymns.find((h) => h.number === number)
}

/** File name of a hymn's recording: as stored, or the padded number when a record lacks one. */
export function trackFileName(hymn: Pick<Hymn, 'mp3Filename'> | null | undefined, number?: number): string {
  if (hymn?.mp3Filename) return hymn.mp3Filename
  return `${String(number ?? 0).padStart(3, '0')}.mp3`
}

/** Remote address of one recording: <audioBase>/<kind>/<file name, percent-encoded>. */
export function buildAudioUrl(audioBase: string, hymn: Pick<Hymn, 'mp3Filename'> | null | undefined, kind: TrackKind, number?: number): string {
  return `${audioBase}/${kind}/${encodeURIComponent(trackFileName(hymn, number))}`
}

/**
 * A screen's text as lines of words: split at LF or CR LF, each line trimmed and split at
 * runs of white space; empty words and empty lines are dropped.
 */
export function splitLines(content: string | null | undefined): string[][] {
  if (!content) return []
  return content
    .split(/\r?\n/)
    .map((line) => line.trim().split(/\s+/).filter(Boolean))
    .filter((line) => line.length > 0)
}
