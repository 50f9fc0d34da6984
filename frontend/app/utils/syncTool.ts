// The timing tool's rules, kept free of any page so they can be tested alone: the word
// list a hymn is marked against, the hymn search, the highlight index, and the two files
// made from the marks (the word-timed lyric file and the hymn's sequence).

import type { Hymn, SequenceEntry } from './hymns'

export interface SyncWord {
  text: string
  contentId: number
  verseId: number
  /** The first word of a screen: its mark becomes the screen's start in the sequence. */
  isContentStart: boolean
  seqId?: number
  position?: number
}

export type SyncPhase = 'capture' | 'preview'

/** Words of one screen in reading order: lines at LF or CR LF, words at runs of blanks. */
export function screenWords(content: string | null | undefined): string[] {
  if (!content) return []
  return content
    .split(/\r?\n/)
    .flatMap((line) => line.trim().split(/\s+/))
    .filter(Boolean)
}

/**
 * Every word to mark, in the order it is sung: from the hymn's sequence (repeated screens
 * repeated) when any of its entries resolves within the hymn, else every screen of every
 * verse once, in catalogue order.
 */
export function buildWordList(hymn: Hymn | null | undefined): SyncWord[] {
  if (!hymn) return []
  const verses = Array.isArray(hymn.verses) ? hymn.verses : []
  const words: SyncWord[] = []

  const sequence = [...(Array.isArray(hymn.sequence) ? hymn.sequence : [])].sort((a, b) => a.position - b.position)
  for (const entry of sequence) {
    const verse = verses.find((v) => v.id === entry.verseId)
    const content = verse?.contents?.find((c) => c.id === entry.verseContentId)
    if (!verse || !content) continue
    screenWords(content.content).forEach((text, i) => {
      words.push({
        text,
        contentId: content.id,
        verseId: verse.id,
        isContentStart: i === 0,
        seqId: entry.id,
        position: entry.position,
      })
    })
  }
  if (words.length > 0) return words

  for (const verse of verses) {
    for (const content of verse.contents ?? []) {
      screenWords(content.content).forEach((text, i) => {
        words.push({ text, contentId: content.id, verseId: verse.id, isContentStart: i === 0 })
      })
    }
  }
  return words
}

/** Lower case without accents: canonical decomposition, combining marks U+0300–U+036F dropped. */
function foldTitle(text: string): string {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase()
}

const SYNC_SEARCH_LIMIT = 8

/**
 * Hymns whose number equals the query, or whose accent-free title contains it; the first 8.
 * The query loses its accents too, so "señor" finds "Señor" as "senor" does.
 */
export function searchSyncHymns(hymns: readonly Hymn[], searchText: string): Hymn[] {
  const query = searchText.trim().toLowerCase()
  if (!query) return []
  const folded = foldTitle(query)
  const asNumber = Number(query)
  const byNumber = Number.isInteger(asNumber)
  const results: Hymn[] = []
  for (const hymn of hymns) {
    if ((byNumber && hymn.number === asNumber) || foldTitle(hymn.title ?? '').includes(folded)) {
      results.push(hymn)
      if (results.length === SYNC_SEARCH_LIMIT) break
    }
  }
  return results
}

const pad = (n: number, width: number) => String(n).padStart(width, '0')

/** Milliseconds as a SubRip time: HH:MM:SS,mmm. */
export function formatSrtTime(ms: number): string {
  const m = Math.round(ms)
  const hours = Math.floor(m / 3_600_000)
  const minutes = Math.floor((m % 3_600_000) / 60_000)
  const seconds = Math.floor((m % 60_000) / 1000)
  const millis = m % 1000
  return `${pad(hours, 2)}:${pad(minutes, 2)}:${pad(seconds, 2)},${pad(millis, 3)}`
}

/** Minutes and two-digit seconds of a position in seconds (the player row's clock). */
export function formatSyncClock(seconds: number): string {
  const s = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0
  return `${Math.floor(s / 60)}:${pad(s % 60, 2)}`
}

export const isSyncComplete = (words: readonly SyncWord[], marks: readonly number[]) =>
  words.length > 0 && marks.length >= words.length

/** Marked words as a rounded percentage of all words; 0 without words. */
export function syncProgress(words: readonly SyncWord[], marks: readonly number[]): number {
  if (words.length === 0) return 0
  return Math.round((marks.length / words.length) * 100)
}

/**
 * The word to highlight. While marking: the next word to mark. In the preview: how many
 * marks, from the first, lie at or before the position, stopping at the first later one,
 * so the highlighted word is the first whose mark is still ahead.
 */
export function syncHighlightIndex(phase: SyncPhase, marks: readonly number[], currentTimeSeconds: number): number {
  if (phase === 'capture') return marks.length
  const now = currentTimeSeconds * 1000
  let count = 0
  while (count < marks.length && marks[count]! <= now) count++
  return count
}

/** A word lasts at least this long when it is the last one. */
const LAST_WORD_MIN_MS = 800
/** Without a known duration, the last word ends this long after its mark. */
const UNKNOWN_DURATION_TAIL_MS = 1500

/**
 * The word-timed lyric file: one cue per word, LF line ends, ending with an empty line.
 * Each word ends where the next is marked; the last one at the recording's end (or 1.5 s
 * after its mark when the duration is unknown), but never sooner than 0.8 s after it.
 * Empty until every word is marked.
 */
export function buildSrt(words: readonly SyncWord[], marks: readonly number[], durationSeconds: number): string {
  if (!isSyncComplete(words, marks)) return ''
  const last = marks[words.length - 1]!
  const endReference = durationSeconds > 0 && Number.isFinite(durationSeconds)
    ? durationSeconds * 1000
    : last + UNKNOWN_DURATION_TAIL_MS
  let out = ''
  words.forEach((word, i) => {
    const start = marks[i]!
    const end = i + 1 < words.length ? marks[i + 1]! : Math.max(endReference, start + LAST_WORD_MIN_MS)
    out += `${i + 1}\n${formatSrtTime(start)} --> ${formatSrtTime(end)}\n${word.text}\n\n`
  })
  return out
}

/**
 * The hymn's sequence: one entry per screen start, stamped with its mark in seconds. Ids
 * and positions come from the existing sequence; without one they are numbered from 1.
 */
export function buildSequence(words: readonly SyncWord[], marks: readonly number[]): SequenceEntry[] {
  if (!isSyncComplete(words, marks)) return []
  const entries: SequenceEntry[] = []
  let k = 1
  words.forEach((word, i) => {
    if (!word.isContentStart || marks[i] === undefined) return
    entries.push({
      id: word.seqId ?? k,
      position: word.position ?? k,
      timestamp: Math.round(marks[i]!) / 1000,
      verseId: word.verseId,
      verseContentId: word.contentId,
    })
    k++
  })
  return entries
}

/** The sequence file's text: two-space JSON, `[]` until every word is marked. */
export function buildSequenceJson(words: readonly SyncWord[], marks: readonly number[]): string {
  return JSON.stringify(buildSequence(words, marks), null, 2)
}
