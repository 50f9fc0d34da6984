import { readFileSync } from 'node:fs'
import { describe, expect, test } from 'vitest'
import type { Hymn } from '~/utils/hymns'
import { parseSrt } from '~/utils/player/parseSrt'
import {
  buildSequence, buildSequenceJson, buildSrt, buildWordList, formatSrtTime, formatSyncClock,
  searchSyncHymns, syncHighlightIndex, syncProgress,
} from '~/utils/syncTool'

// Three stanzas of one screen each and a refrain, sung 1, R, 2, R, 3, R.
const hymn: Hymn = {
  id: 7,
  number: 7,
  title: 'Canción de prueba',
  hasAcapella: true,
  hasSrt: true,
  verses: [
    { id: 10, number: 0, contents: [{ id: 100, content: 'Gloria  a Dios\r\nen lo alto' }] },
    { id: 11, number: 1, contents: [{ id: 101, content: 'Primera estrofa' }] },
    { id: 12, number: 2, contents: [{ id: 102, content: 'Segunda\nestrofa aquí' }] },
    { id: 13, number: 3, contents: [{ id: 103, content: '¡Tercera!' }] },
  ],
  sequence: [
    { id: 51, position: 1, timestamp: 1, verseId: 11, verseContentId: 101 },
    { id: 52, position: 2, timestamp: 2, verseId: 10, verseContentId: 100 },
    { id: 53, position: 3, timestamp: 3, verseId: 12, verseContentId: 102 },
    { id: 54, position: 4, timestamp: 4, verseId: 10, verseContentId: 100 },
    { id: 55, position: 5, timestamp: 5, verseId: 13, verseContentId: 103 },
    { id: 56, position: 6, timestamp: 6, verseId: 10, verseContentId: 100 },
  ],
}

describe('word list', () => {
  test('follows the sequence, repeating the refrain, with ids and positions', () => {
    const words = buildWordList(hymn)
    expect(words.map((w) => w.text)).toEqual([
      'Primera', 'estrofa',
      'Gloria', 'a', 'Dios', 'en', 'lo', 'alto',
      'Segunda', 'estrofa', 'aquí',
      'Gloria', 'a', 'Dios', 'en', 'lo', 'alto',
      '¡Tercera!',
      'Gloria', 'a', 'Dios', 'en', 'lo', 'alto',
    ])
    const starts = words.filter((w) => w.isContentStart)
    expect(starts.map((w) => [w.seqId, w.position, w.verseId, w.contentId])).toEqual([
      [51, 1, 11, 101], [52, 2, 10, 100], [53, 3, 12, 102], [54, 4, 10, 100], [55, 5, 13, 103], [56, 6, 10, 100],
    ])
  })

  test('sorts the sequence by position and skips entries that do not resolve', () => {
    const shuffled = {
      ...hymn,
      sequence: [
        { id: 2, position: 2, timestamp: 0, verseId: 11, verseContentId: 101 },
        { id: 9, position: 3, timestamp: 0, verseId: 99, verseContentId: 101 },
        { id: 1, position: 1, timestamp: 0, verseId: 13, verseContentId: 103 },
        { id: 8, position: 4, timestamp: 0, verseId: 11, verseContentId: 102 },
      ],
    }
    expect(buildWordList(shuffled).map((w) => `${w.seqId}:${w.text}`)).toEqual(['1:¡Tercera!', '2:Primera', '2:estrofa'])
  })

  test.each([
    ['no sequence', []],
    ['a sequence that resolves nowhere', [{ id: 1, position: 1, timestamp: 0, verseId: 99, verseContentId: 99 }]],
  ])('with %s, every screen once in catalogue order', (_name, sequence) => {
    const words = buildWordList({ ...hymn, sequence })
    expect(words.map((w) => w.text).join(' ')).toBe('Gloria a Dios en lo alto Primera estrofa Segunda estrofa aquí ¡Tercera!')
    expect(words.filter((w) => w.isContentStart).map((w) => w.contentId)).toEqual([100, 101, 102, 103])
    expect(words.every((w) => w.seqId === undefined && w.position === undefined)).toBe(true)
  })

  test('no hymn, no words', () => {
    expect(buildWordList(undefined)).toEqual([])
  })
})

describe('formatSrtTime', () => {
  test.each([
    [83_456, '00:01:23,456'],
    [0, '00:00:00,000'],
    [999.6, '00:00:01,000'],
    [3_600_000 + 59 * 60_000 + 59_999, '01:59:59,999'],
    [36_000_000 * 10, '100:00:00,000'],
  ])('%d ms is %s', (ms, text) => {
    expect(formatSrtTime(ms)).toBe(text)
  })

  test('the player clock shows minutes and two-digit seconds', () => {
    expect([0, 5.9, 83.456, Number.NaN].map(formatSyncClock)).toEqual(['0:00', '0:05', '1:23', '0:00'])
  })
})

const oneScreen: Hymn = { ...hymn, sequence: [], verses: [{ id: 1, number: 1, contents: [{ id: 1, content: 'uno dos tres' }] }] }

describe('lyric file', () => {
  const words = buildWordList(oneScreen)

  test('is empty until every word is marked', () => {
    expect(buildSrt(words, [1000, 2000], 0)).toBe('')
    expect(buildSequenceJson(words, [1000, 2000])).toBe('[]')
  })

  test.each([
    ['unknown duration: 1500 ms after the last mark', 0, '00:00:04,500'],
    ['known duration: the recording\'s end', 60, '00:01:00,000'],
    ['duration shorter than the last mark + 800 ms', 3.2, '00:00:03,800'],
  ])('last cue end, %s', (_name, duration, lastEnd) => {
    const srt = buildSrt(words, [1000, 2000.4, 3000], duration)
    expect(srt).toBe(
      '1\n00:00:01,000 --> 00:00:02,000\nuno\n\n'
      + '2\n00:00:02,000 --> 00:00:03,000\ndos\n\n'
      + `3\n00:00:03,000 --> ${lastEnd}\ntres\n\n`,
    )
  })

  test('marks taken out of order are written as taken', () => {
    expect(buildSrt(words, [5000, 4000, 6000], 0)).toContain('1\n00:00:05,000 --> 00:00:04,000\nuno\n')
  })

  test('LF only, no byte-order mark, ends with an empty line', () => {
    const srt = buildSrt(words, [1, 2, 3], 0)
    expect(srt).not.toContain('\r')
    expect(srt.charCodeAt(0)).toBe('1'.charCodeAt(0))
    expect(srt.endsWith('tres\n\n')).toBe(true)
  })

  test('round trip: marks → .srt → parseSrt gives the same cues', () => {
    const all = buildWordList(hymn)
    const marks = all.map((_, i) => 12_340 + i * 517)
    const cues = parseSrt(buildSrt(all, marks, 0))
    expect(cues).toHaveLength(all.length)
    cues.forEach((cue, i) => {
      expect(cue.id).toBe(i + 1)
      expect(cue.text).toBe(all[i]!.text)
      expect(cue.times.start).toBe(marks[i]! / 1000)
      expect(cue.times.end).toBe(i + 1 < marks.length ? marks[i + 1]! / 1000 : (marks.at(-1)! + 1500) / 1000)
    })
  })

  test('round trip on a hymn of the shipped catalogue, marked at its own cue starts', () => {
    const record = JSON.parse(readFileSync(new URL('../../data/hymns/25.json', import.meta.url), 'utf8'))
    const sequence = JSON.parse(readFileSync(new URL('../../data/sequences/25.sequence.json', import.meta.url), 'utf8'))
    const shipped = parseSrt(readFileSync(new URL('../../public/srt/25.srt', import.meta.url), 'utf8'))
    const words = buildWordList({ ...record, sequence })
    expect(words.map((w) => w.text)).toEqual(shipped.map((c) => c.text))
    const marks = shipped.map((c) => Math.round(c.times.start * 1000))
    const cues = parseSrt(buildSrt(words, marks, shipped.at(-1)!.times.end))
    expect(cues.map((c) => [c.text, c.times.start])).toEqual(shipped.map((c) => [c.text, c.times.start]))
    expect(cues.at(-1)!.times.end).toBe(shipped.at(-1)!.times.end)
  })
})

describe('sequence file', () => {
  test('repeated screens keep their ids and positions; only the timestamps are new', () => {
    const words = buildWordList(hymn)
    const marks = words.map((_, i) => 10_000 + i * 1000)
    marks[0] = 83_456
    const sequence = buildSequence(words, marks)
    expect(sequence).toHaveLength(6)
    expect(sequence[0]).toEqual({ id: 51, position: 1, timestamp: 83.456, verseId: 11, verseContentId: 101 })
    expect(sequence.map((e) => [e.id, e.position, e.timestamp])).toEqual([
      [51, 1, 83.456], [52, 2, 12], [53, 3, 18], [54, 4, 21], [55, 5, 27], [56, 6, 28],
    ])
    const cues = parseSrt(buildSrt(words, marks, 0))
    expect(cues).toHaveLength(24)
  })

  test('written with two-space indentation, fields in order', () => {
    const words = buildWordList(oneScreen)
    expect(buildSequenceJson(words, [1500, 2000, 2500])).toBe(
      '[\n  {\n    "id": 1,\n    "position": 1,\n    "timestamp": 1.5,\n    "verseId": 1,\n    "verseContentId": 1\n  }\n]',
    )
  })

  test('without a sequence, one entry per screen numbered from 1', () => {
    const words = buildWordList({ ...hymn, sequence: [] })
    const sequence = buildSequence(words, words.map((_, i) => i * 100))
    expect(sequence.map((e) => [e.id, e.position, e.verseContentId, e.timestamp])).toEqual([
      [1, 1, 100, 0], [2, 2, 101, 0.6], [3, 3, 102, 0.8], [4, 4, 103, 1.1],
    ])
  })
})

describe('highlight and progress', () => {
  test('while marking, the next word to mark', () => {
    expect(syncHighlightIndex('capture', [100, 200], 0)).toBe(2)
  })

  test.each([
    [0.05, 0],
    [0.1, 1],
    [0.15, 1],
    [0.2, 2],
    [9, 3],
  ])('in the preview at %d s, word %d is highlighted', (time, index) => {
    expect(syncHighlightIndex('preview', [100, 200, 300], time)).toBe(index)
  })

  test('counting stops at the first mark still ahead', () => {
    expect(syncHighlightIndex('preview', [100, 900, 200], 0.5)).toBe(1)
  })

  test('progress is a rounded percentage, 0 without words', () => {
    const words = buildWordList(oneScreen)
    expect(syncProgress(words, [1])).toBe(33)
    expect(syncProgress(words, [1, 2])).toBe(67)
    expect(syncProgress([], [1])).toBe(0)
  })
})

describe('hymn search', () => {
  const hymns = Array.from({ length: 30 }, (_, i) => ({ ...hymn, id: i + 1, number: i + 1, title: i % 2 ? `Señor Jesús ${i + 1}` : `Alabanza ${i + 1}` }))

  test.each([
    ['', []],
    ['   ', []],
    ['12', [12]],
    [' 12 ', [12]],
    ['jesus', [2, 4, 6, 8, 10, 12, 14, 16]],
    ['SEÑOR jesús', [2, 4, 6, 8, 10, 12, 14, 16]],
    ['senor jesus 2', [2, 20, 22, 24, 26, 28]],
    ['1.5', []],
  ])('"%s" finds %j', (query, numbers) => {
    expect(searchSyncHymns(hymns, query).map((h) => h.number)).toEqual(numbers)
  })
})
