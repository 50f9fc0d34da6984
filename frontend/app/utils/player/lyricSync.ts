// Lyric synchronisation of the presenter, in two levels: the hymn's sequence chooses the
// screen from the display time, and the word-timed cues choose the sung word inside it.
// Pure functions, so the player, the tests and the benchmarks share one implementation.

import type { Cue } from './parseSrt'
import { splitLines, type Hymn, type HymnVerse, type SequenceEntry } from '../hymns'

export interface SlideWindow {
  start: number
  end: number
  hasNext: boolean
}

export interface CurrentSlide {
  verse: HymnVerse
  content: string
  currentSequence: SequenceEntry
  duration: number
  sequence: SlideWindow
}

export interface WordItem {
  id: number
  text: string
  isCurrent: boolean
  isPast: boolean
}

/** The word view: lines of word items, in display order. */
export type WordView = WordItem[][]

export type LyricDensity = 'compact' | 'regular' | 'spacious'

/** Number of sequence entries whose timestamp is at or before `t` (the sequence is in timestamp order). */
export function countStarted(sequence: readonly SequenceEntry[], t: number): number {
  let m = 0
  for (const entry of sequence) {
    if (entry.timestamp <= t) m++
    else break
  }
  return m
}

/**
 * The screen shown at `displayTime`: the last sequence entry that has started, its
 * content and its window (until the next entry, or until the end of the recording).
 * Null before the first timestamp, with an empty sequence or an unknown verse.
 */
export function currentSlide(hymn: Pick<Hymn, 'sequence' | 'verses'> | null | undefined, displayTime: number, recordingDuration: number): CurrentSlide | null {
  const sequence = hymn?.sequence
  if (!Array.isArray(sequence) || sequence.length === 0) return null
  const m = countStarted(sequence, displayTime)
  if (m === 0) return null
  return slideAt(hymn!, m, recordingDuration)
}

/** The screen of the m-th started entry (m ≥ 1); see `currentSlide`. */
export function slideAt(hymn: Pick<Hymn, 'sequence' | 'verses'>, m: number, recordingDuration: number): CurrentSlide | null {
  const sequence = hymn.sequence
  const entry = sequence[m - 1]
  if (!entry) return null
  const next = sequence[m]
  const verse = (hymn.verses ?? []).find((v) => v.id === entry.verseId)
  if (!verse) return null
  const content = (verse.contents ?? []).find((c) => c.id === entry.verseContentId)?.content ?? ''
  const end = next ? next.timestamp : recordingDuration
  return {
    verse,
    content,
    currentSequence: entry,
    duration: end - entry.timestamp,
    sequence: { start: entry.timestamp, end, hasNext: Boolean(next) },
  }
}

// Whole-second timestamps were set by hand and may sit up to about a second before the
// first sung word; timestamps with decimals lie a few hundredths before it.
const tolerance = (t: number) => (Number.isInteger(t) ? 0.5 : 0.05)

/** The cues sung in a screen's window, in file order. */
export function windowCues(cues: readonly Cue[], window: SlideWindow): Cue[] {
  const from = window.start - tolerance(window.start)
  const until = window.hasNext ? window.end - tolerance(window.end) : Number.POSITIVE_INFINITY
  return cues.filter((c) => c.times.start >= from && (!window.hasNext || c.times.start < until))
}

/**
 * Index of the cue sung at `t`: among the cues with the greatest start at or before `t`,
 * the first still running at `t`, else the last of them; −1 before the first cue. A cue
 * thus stays current through a pause until the next one starts.
 */
export function findCurrentCue(cues: readonly Cue[], t: number): number {
  let s = Number.NEGATIVE_INFINITY
  let found = false
  for (const c of cues) {
    if (c.times.start <= t && (!found || c.times.start > s)) {
      s = c.times.start
      found = true
    }
  }
  if (!found) return -1
  let last = -1
  for (let i = 0; i < cues.length; i++) {
    const c = cues[i]!
    if (c.times.start !== s) continue
    if (c.times.end >= t) return i
    last = i
  }
  return last
}

/** Lower case, accents and other combining marks removed, only a–z and 0–9 kept. */
export function normalizeWord(w: string): string {
  return String(w ?? '')
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^a-z0-9]/g, '')
}

/**
 * The content line of each cue, by aligning the cues' words with the screen's words
 * (edit distance, traced back from the end): a cue that differs from the text by an
 * accent, a comma or a word still lands on its line.
 */
export function alignCuesToLines(cues: readonly Cue[], content: string): number[] {
  const lines = splitLines(content)
  const zeros = () => cues.map(() => 0)
  if (lines.length <= 1) return zeros()

  const contentWords: string[] = []
  const contentLine: number[] = []
  lines.forEach((line, li) => {
    for (const w of line) {
      contentWords.push(normalizeWord(w))
      contentLine.push(li)
    }
  })
  const cueWords: string[] = []
  const cueOf: number[] = []
  cues.forEach((cue, ci) => {
    const words = String(cue.text ?? '').trim().split(/\s+/).filter(Boolean)
    if (words.length === 0) {
      cueWords.push('')
      cueOf.push(ci)
    }
    for (const w of words) {
      cueWords.push(normalizeWord(w))
      cueOf.push(ci)
    }
  })
  const a = cueWords.length
  const b = contentWords.length
  if (a === 0 || b === 0) return zeros()

  // (a + 1) × (b + 1) table in one typed array, row-major.
  const width = b + 1
  const d = new Int32Array((a + 1) * width)
  for (let j = 0; j <= b; j++) d[j] = j
  for (let i = 1; i <= a; i++) {
    const row = i * width
    const prev = row - width
    d[row] = i
    const word = cueWords[i - 1]
    for (let j = 1; j <= b; j++) {
      const diag = d[prev + j - 1]! + (word === contentWords[j - 1] ? 0 : 1)
      const up = d[prev + j]! + 1
      const left = d[row + j - 1]! + 1
      d[row + j] = diag < up ? (diag < left ? diag : left) : (up < left ? up : left)
    }
  }

  const tokenLine = new Int32Array(a).fill(-1)
  let i = a
  let j = b
  while (i > 0 || j > 0) {
    const here = d[i * width + j]!
    if (i > 0 && j > 0) {
      const cost = cueWords[i - 1] === contentWords[j - 1] ? 0 : 1
      if (here === d[(i - 1) * width + j - 1]! + cost) {
        tokenLine[i - 1] = contentLine[j - 1]!
        i--
        j--
        continue
      }
    }
    if (i > 0 && here === d[(i - 1) * width + j]! + 1) {
      i--
      continue
    }
    j--
  }
  // An extra word of the cues takes the line of the word before it.
  for (let k = 0; k < a; k++) {
    if (tokenLine[k] === -1) tokenLine[k] = k === 0 ? 0 : tokenLine[k - 1]!
  }

  const result = zeros()
  const seen = new Uint8Array(cues.length)
  for (let k = 0; k < a; k++) {
    const ci = cueOf[k]!
    if (!seen[ci]) {
      seen[ci] = 1
      result[ci] = tokenLine[k]!
    }
  }
  return result
}

// The alignment depends only on a screen's cues and text, while the word view is redrawn
// on every display frame: remember the last answers per cue list.
const alignmentCache = new WeakMap<readonly Cue[], Map<string, number[]>>()

/** `alignCuesToLines`, computed once per cue list (by identity) and content. */
export function alignedLines(cues: readonly Cue[], content: string): number[] {
  let byContent = alignmentCache.get(cues)
  if (!byContent) {
    byContent = new Map()
    alignmentCache.set(cues, byContent)
  }
  let lines = byContent.get(content)
  if (!lines) {
    lines = alignCuesToLines(cues, content)
    byContent.set(content, lines)
  }
  return lines
}

/** The word view of a screen's cues with cue `current` sung (−1: none yet). */
export function cueWordsAt(cues: readonly Cue[], lines: readonly number[], current: number): WordView {
  const groups = new Map<number, WordItem[]>()
  cues.forEach((cue, i) => {
    const line = lines[i] ?? 0
    let group = groups.get(line)
    if (!group) {
      group = []
      groups.set(line, group)
    }
    group.push({ id: cue.id, text: String(cue.text ?? '').trim(), isCurrent: i === current, isPast: current >= 0 && i < current })
  })
  return [...groups.keys()].sort((x, y) => x - y).map((k) => groups.get(k)!)
}

/** The word view from timed cues: the screen's cues grouped by line, the sung one current. */
export function buildCueWords(cues: readonly Cue[], content: string, t: number): WordView {
  return cueWordsAt(cues, alignedLines(cues, content), findCurrentCue(cues, t))
}

/** Index of the word sung at an even pace, or −1 when the duration is unknown. */
export function spreadIndex(wordCount: number, elapsed: number, duration: number): number {
  return duration > 0 ? Math.floor((elapsed / duration) * wordCount) : -1
}

/** The word view of a screen's text at `current` (the spread index). */
export function spreadWordsAt(content: string, current: number): WordView {
  let k = 0
  return splitLines(content).map((line) => line.map((text) => {
    const id = k++
    return { id, text, isCurrent: id === current, isPast: current >= 0 && id < current }
  }))
}

/** The word view without timed lyrics: the screen's words highlighted at an even pace. */
export function buildSpreadWords(content: string, elapsed: number, duration: number): WordView {
  const n = splitLines(content).reduce((sum, line) => sum + line.length, 0)
  if (n === 0) return []
  return spreadWordsAt(content, spreadIndex(n, elapsed, duration))
}

/** The full word view at `displayTime` for a screen (null: no current screen, no words). */
export function buildWordView(slide: CurrentSlide | null, cues: readonly Cue[] | null | undefined, displayTime: number): WordView {
  if (!slide) return []
  if (cues && cues.length) {
    const inWindow = windowCues(cues, slide.sequence)
    if (inWindow.length) return buildCueWords(inWindow, slide.content, displayTime)
  }
  return buildSpreadWords(slide.content, displayTime - slide.sequence.start, slide.duration)
}

/** How tightly a screen must be set: many or long lines are compact, one or two short lines spacious. */
export function lyricDensity(content: string): LyricDensity {
  const lines = splitLines(content)
  if (lines.length >= 5 || lines.some((line) => line.join(' ').length > 48)) return 'compact'
  if (lines.length <= 2) return 'spacious'
  return 'regular'
}

/** Seconds as two-digit minutes (modulo 60) and seconds: 75 → "01:15". */
export function formatPlayerTime(seconds: number): string {
  const s = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0
  const mm = Math.floor(s / 60) % 60
  const ss = s % 60
  return `${String(mm).padStart(2, '0')}:${String(ss).padStart(2, '0')}`
}
