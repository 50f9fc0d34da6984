import { describe, expect, test } from 'vitest'
import { buildAudioUrl, findHymnById, findHymnByNumber, hymnsOf, splitLines, trackFileName, type Hymn } from '~/utils/hymns'
import { resolveBase } from '~/utils/site/config'

const hymn = (n: number, extra: Partial<Hymn> = {}): Hymn => ({
  id: n, number: n, title: `Himno ${n}`, hasAcapella: true, verses: [], sequence: [], hasSrt: true, ...extra,
})
const HYMNS = [hymn(1), hymn(12), hymn(120)]

describe('lookups', () => {
  test.each([
    [12, 12], ['12', 12], [' 12 ', 12], ['12.0', 12], ['abc', undefined], ['0', undefined], [0, undefined],
    ['', undefined], [null, undefined], ['1e1', undefined], [613, undefined],
  ])('getHymnById(%j) -> %s', (id, expected) => {
    expect(findHymnById(HYMNS, id)?.id).toBe(expected)
  })

  test.each([[12, 12], ['12', undefined], [120, 120], [12.5, undefined]])('getHymnByNumber(%j) -> %s', (n, expected) => {
    expect(findHymnByNumber(HYMNS, n)?.number).toBe(expected)
  })

  test('an empty or unloaded catalogue answers nothing, never throws', () => {
    expect(findHymnById([], 1)).toBeUndefined()
    expect(findHymnByNumber([], 1)).toBeUndefined()
    expect(hymnsOf({ generatedAt: '', hymns: [] })).toEqual([])
    expect(hymnsOf('<html>not json</html>')).toEqual([])
    expect(hymnsOf(null)).toEqual([])
  })
})

describe('audioUrl', () => {
  const base = 'https://audio.test'
  test('the file name is one fully percent-encoded segment; the kind stays as is', () => {
    const h = hymn(25, { mp3Filename: '025 - Cristo, mi Pastor & Rey #1.mp3' })
    expect(buildAudioUrl(base, h, 'instrumental', 25)).toBe('https://audio.test/instrumental/025%20-%20Cristo%2C%20mi%20Pastor%20%26%20Rey%20%231.mp3')
    expect(buildAudioUrl(base, h, 'acapella', 25)).toBe('https://audio.test/acapella/025%20-%20Cristo%2C%20mi%20Pastor%20%26%20Rey%20%231.mp3')
  })

  test('without a file name the padded number is used (0 when not given)', () => {
    expect(buildAudioUrl(base, hymn(7), 'cantado', 7)).toBe('https://audio.test/cantado/007.mp3')
    expect(buildAudioUrl(base, hymn(7), 'cantado')).toBe('https://audio.test/cantado/000.mp3')
    expect(trackFileName(hymn(7), 7)).toBe('007.mp3')
    expect(trackFileName(null, 613)).toBe('613.mp3')
  })

  test.each([
    ['', 'https://fallback.test'],
    ['   ', 'https://fallback.test'],
    [undefined, 'https://fallback.test'],
    ['http://127.0.0.1:9000/audio/', 'http://127.0.0.1:9000/audio'],
    ['https://cdn.test//', 'https://cdn.test'],
  ])('base %j resolves to %s', (configured, expected) => {
    expect(resolveBase(configured, 'https://fallback.test')).toBe(expected)
  })
})

describe('splitLines', () => {
  test.each([
    ['Oh  Señor,\r\n  tu luz \n\nbrilla', [['Oh', 'Señor,'], ['tu', 'luz'], ['brilla']]],
    ['  \r\n ', []],
    ['', []],
  ])('%j', (content, lines) => {
    expect(splitLines(content)).toEqual(lines)
  })
})
