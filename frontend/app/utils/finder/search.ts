// The finder's search rules: text normalization, query parsing, the filter, the ranking
// and the highlighting. Pure functions over hymn records; the normalized texts of a hymn
// are worked out once per record and kept beside it, so every keystroke only scans.

import type { Hymn } from '../hymns'

export const FILTER_DELAY_MS = 500
export const PAGE_SIZE = 20
export const MAX_KEYPAD_DIGITS = 3

const STOP_WORDS_TEXT = 'el.la.los.las.un.una.unos.unas.de.del.a.al.y.o.u.que.por.para.con.sin.sobre.entre.en.no.si.es.son.era.fue.ser.estar.esta.estos.estas.este.esta.eso.esa.ese.su.sus.tu.tus.mi.mis.nuestro.nuestra.me.te.se.lo.le.les.nos.os.mas.ya.pero.como.cuando.donde.quien.cual.muy.todo.toda.todos.todas.uno.cada.desde.hacia.hasta'

/** Words left out of the ranking (compared with normalized text, so written without accents). */
export const STOP_WORDS: ReadonlySet<string> = new Set(STOP_WORDS_TEXT.split('.'))

const COMBINING_MARKS = /[\u0300-\u036f]/g

/** Canonical decomposition, combining accents removed, lower case; everything else stays ("ñ" → "n"). */
export function normalizeText(text: string | null | undefined): string {
  if (!text) return ''
  return text.normalize('NFD').replace(COMBINING_MARKS, '').toLowerCase()
}

export interface ParsedQuery {
  /** The normalized query, blanks collapsed and trimmed. */
  text: string
  /** Before the first "/" (the whole text without one). */
  numberPart: string
  /** After the first "/" (empty without one). */
  textPart: string
  /** The text part when not empty, otherwise the number part. */
  phrase: string
  /** The number part is one or more digits. */
  isNumeric: boolean
  /** The phrase split at single spaces. */
  terms: string[]
}

const DIGITS_ONLY = /^[0-9]+$/

export function parseQuery(query: string | null | undefined): ParsedQuery {
  const text = normalizeText(query ?? '').replace(/\s{2,}/g, ' ').trim()
  const slash = text.indexOf('/')
  const numberPart = (slash >= 0 ? text.slice(0, slash) : text).trim()
  const textPart = slash >= 0 ? text.slice(slash + 1).trim() : ''
  const phrase = textPart !== '' ? textPart : numberPart
  return {
    text,
    numberPart,
    textPart,
    phrase,
    isNumeric: DIGITS_ONLY.test(numberPart),
    terms: phrase.split(' ').filter((t) => t !== ''),
  }
}

/** The words that rank and highlight: the phrase's pieces without stop words. */
function rankingWords(parsed: ParsedQuery): string[] {
  return parsed.phrase.split(' ').filter((w) => w !== '' && !STOP_WORDS.has(w))
}

// ---------------------------------------------------------------------------------------
// Texts of a hymn

/** All contents of all verses, in order, joined by single spaces. */
export function lyricsOf(hymn: Pick<Hymn, 'verses'>): string {
  const parts: string[] = []
  for (const verse of hymn.verses ?? []) {
    for (const content of verse?.contents ?? []) parts.push(content?.content ?? '')
  }
  return parts.join(' ')
}

interface SearchEntry {
  numberText: string
  /** Normalized title. */
  title: string
  /** Normalized lyrics. */
  lyrics: string
  /** Normalized title, lyrics and Bible reference, separated by spaces. */
  haystack: string
}

// Per hymn record: a reloaded catalogue brings new records and so new entries.
const entries = new WeakMap<object, SearchEntry>()

function entryOf(hymn: Hymn): SearchEntry {
  let entry = entries.get(hymn)
  if (!entry) {
    const title = normalizeText(hymn.title ?? '')
    const lyrics = normalizeText(lyricsOf(hymn))
    entry = {
      numberText: String(hymn.number),
      title,
      lyrics,
      haystack: `${title} ${lyrics} ${normalizeText(hymn.bibleReference ?? '')}`,
    }
    entries.set(hymn, entry)
  }
  return entry
}

/**
 * Works out the normalized texts of the hymns ahead of the first search, from `from` on,
 * while `more()` allows; returns where it stopped (the list's length once all are done).
 */
export function prepareSearch(hymns: readonly Hymn[], from = 0, more: () => boolean = () => true): number {
  let i = from
  while (i < hymns.length && more()) entryOf(hymns[i++]!)
  return i
}

// ---------------------------------------------------------------------------------------
// Filter

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')

export interface HymnMatcher {
  (hymn: Hymn): boolean
}

/** The filter's test for one query; null when the query is blank (every hymn passes). */
function buildMatcher(query: string): HymnMatcher | null {
  if (query.trim() === '') return null
  const parsed = parseQuery(query)
  let numberRule: ((numberText: string) => boolean) | null = null
  if (parsed.isNumeric) {
    const key = parsed.numberPart.replace(/^0+(?=.)/, '')
    numberRule = key.length >= 3 ? (n) => n === key : (n) => n.startsWith(key)
  }
  const { phrase, terms } = parsed
  // The terms in the typed order, each literal, anything but a line break between them.
  const inOrder = terms.length > 0 ? new RegExp(terms.map(escapeRegExp).join('[^\\r\\n]*')) : null
  const numberOnly = parsed.isNumeric && parsed.textPart === ''

  return (hymn: Hymn) => {
    const entry = entryOf(hymn)
    if (numberRule) {
      if (!numberRule(entry.numberText)) return false
      if (numberOnly) return true
    }
    if (!inOrder) return true
    return entry.haystack.includes(phrase) || inOrder.test(entry.haystack)
  }
}

export function filterHymns(hymns: readonly Hymn[], query: string): Hymn[] {
  const matcher = buildMatcher(query)
  return matcher ? hymns.filter(matcher) : hymns.slice()
}

// ---------------------------------------------------------------------------------------
// Ranking

const isWordChar = (c: number) =>
  (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95

/** A word boundary at position i of s: between a word character and any other, or at an end. */
function boundaryAt(s: string, i: number): boolean {
  if (i <= 0 || i >= s.length) return true
  return isWordChar(s.charCodeAt(i - 1)) !== isWordChar(s.charCodeAt(i))
}

function startsAWord(haystack: string, word: string): boolean {
  for (let at = haystack.indexOf(word); at >= 0; at = haystack.indexOf(word, at + 1)) {
    if (boundaryAt(haystack, at)) return true
  }
  return false
}

function wholeWordCount(haystack: string, word: string): number {
  let count = 0
  for (let at = haystack.indexOf(word); at >= 0; at = haystack.indexOf(word, at + 1)) {
    if (boundaryAt(haystack, at) && boundaryAt(haystack, at + word.length)) count++
  }
  return count
}

const SCORE = {
  titleEquals: 100000,
  titleBegins: 50000,
  titleContains: 30000,
  titleWord: 12000,
  lyricsWord: 300,
} as const

/** The relevance of one hymn for a parsed query and its ranking words. */
function scoreHymn(hymn: Hymn, parsed: ParsedQuery, words: readonly string[]): number {
  const { title, lyrics } = entryOf(hymn)
  const phrase = parsed.phrase
  let score = 0
  if (phrase !== '') {
    if (title === phrase) score += SCORE.titleEquals
    else if (title.startsWith(phrase)) score += SCORE.titleBegins
    else if (title.includes(phrase)) score += SCORE.titleContains
  }
  for (const word of words) {
    if (startsAWord(title, word)) score += SCORE.titleWord
    score += SCORE.lyricsWord * wholeWordCount(lyrics, word)
  }
  return score
}

/** Results ordered by score, highest first, then by number; a blank query keeps catalogue order. */
export function rankHymns(results: readonly Hymn[], query: string): Hymn[] {
  if (query.trim() === '') return results.slice()
  const parsed = parseQuery(query)
  const words = rankingWords(parsed)
  return results
    .map((hymn) => ({ hymn, score: scoreHymn(hymn, parsed, words) }))
    .sort((a, b) => b.score - a.score || a.hymn.number - b.hymn.number)
    .map((r) => r.hymn)
}

/** The highlight words of a query (the ranking words; none for a blank query). */
export function highlightWords(query: string): string[] {
  if (query.trim() === '') return []
  return rankingWords(parseQuery(query))
}

// ---------------------------------------------------------------------------------------
// Highlighting

export interface TextSegment {
  text: string
  mark: boolean
}

/**
 * The shown text cut into plain and marked pieces: every occurrence of every word, found
 * in the normalized text, marked at the matching characters of the shown text; marks
 * that overlap merge into one.
 */
export function highlightSegments(shown: string, words: readonly string[]): TextSegment[] {
  if (!shown) return []
  const wanted = words.filter((w) => w !== '')
  if (wanted.length === 0) return [{ text: shown, mark: false }]

  // Normalize character by character so each normalized position knows where it came from.
  let normalized = ''
  const origin: number[] = [] // normalized index -> start of its character in `shown`
  for (let i = 0; i < shown.length;) {
    const cp = shown.codePointAt(i)!
    const ch = String.fromCodePoint(cp)
    const piece = normalizeText(ch)
    for (let k = 0; k < piece.length; k++) origin.push(i)
    normalized += piece
    i += ch.length
  }
  const endOf = (normIndexExclusive: number) => {
    // End in `shown` of the character holding normalized index (normIndexExclusive - 1).
    const start = origin[normIndexExclusive - 1]!
    const cp = shown.codePointAt(start)!
    let end = start + String.fromCodePoint(cp).length
    // Combining marks that were removed belong to the character before them.
    while (end < shown.length && normalizeText(shown[end]!) === '') end++
    return end
  }

  const ranges: [number, number][] = []
  for (const word of wanted) {
    for (let at = normalized.indexOf(word); at >= 0; at = normalized.indexOf(word, at + 1)) {
      ranges.push([origin[at]!, endOf(at + word.length)])
    }
  }
  if (ranges.length === 0) return [{ text: shown, mark: false }]
  ranges.sort((a, b) => a[0] - b[0] || a[1] - b[1])
  const merged: [number, number][] = []
  for (const r of ranges) {
    const last = merged[merged.length - 1]
    if (last && r[0] < last[1]) last[1] = Math.max(last[1], r[1])
    else merged.push([r[0], r[1]])
  }
  const out: TextSegment[] = []
  let pos = 0
  for (const [a, b] of merged) {
    if (a > pos) out.push({ text: shown.slice(pos, a), mark: false })
    out.push({ text: shown.slice(a, b), mark: true })
    pos = b
  }
  if (pos < shown.length) out.push({ text: shown.slice(pos), mark: false })
  return out
}

// ---------------------------------------------------------------------------------------
// Keypad

/** The query's digits, in order, at most three. */
export function keypadDigitsOf(query: string): string {
  return query.replace(/[^0-9]/g, '').slice(0, MAX_KEYPAD_DIGITS)
}

/** The query consists of digits only (the empty query included). */
export function isDigitsOnly(query: string): boolean {
  return /^[0-9]*$/.test(query)
}

/** The first hymn whose number is the digits' value; none without digits. */
export function keypadHymnOf(hymns: readonly Hymn[], digits: string): Hymn | undefined {
  if (digits === '') return undefined
  const n = Number(digits)
  return hymns.find((h) => h.number === n)
}
