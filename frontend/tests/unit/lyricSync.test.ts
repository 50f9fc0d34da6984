import { describe, expect, test } from 'vitest'
import type { Cue } from '~/utils/player/parseSrt'
import type { Hymn } from '~/utils/hymns'
import {
  alignCuesToLines, alignedLines, buildCueWords, buildSpreadWords, buildWordView, currentSlide, findCurrentCue,
  formatPlayerTime, lyricDensity, normalizeWord, windowCues,
} from '~/utils/player/lyricSync'

const cue = (id: number, start: number, end: number, text: string): Cue => ({ id, times: { start, end }, text })

/** Cues one per word of `text`, starting at `from`, `step` seconds apart, each ending where the next starts. */
function cuesFor(text: string, from: number, step = 0.5, firstId = 1): Cue[] {
  return text.split(/\s+/).filter(Boolean).map((w, i) => cue(firstId + i, from + i * step, from + (i + 1) * step, w))
}

const REFRAIN = 'Santo, santo es el Señor\r\nGloria a su nombre'
const STANZA = 'Cantad al Rey\r\ncon alegría'
const HYMN: Pick<Hymn, 'sequence' | 'verses'> = {
  verses: [
    { id: 10, number: 0, contents: [{ id: 100, content: REFRAIN }] },
    { id: 11, number: 1, contents: [{ id: 110, content: STANZA }] },
  ],
  sequence: [
    { id: 1, position: 1, timestamp: 10.02, verseId: 11, verseContentId: 110 },
    { id: 2, position: 2, timestamp: 20.02, verseId: 10, verseContentId: 100 },
    { id: 3, position: 3, timestamp: 30.02, verseId: 10, verseContentId: 100 },
  ],
}

describe('currentSlide', () => {
  test.each([
    ['just below the first timestamp: none', 10.019, null],
    ['at the first timestamp: the first screen', 10.02, { content: STANZA, start: 10.02, end: 20.02, hasNext: true, duration: 10 }],
    ['inside the second window', 25, { content: REFRAIN, start: 20.02, end: 30.02, hasNext: true, duration: 10 }],
    ['the last screen lasts until the end of the recording', 45, { content: REFRAIN, start: 30.02, end: 50, hasNext: false, duration: 19.98 }],
    ['after the end of the recording it stays', 80, { content: REFRAIN, start: 30.02, end: 50, hasNext: false, duration: 19.98 }],
  ])('%s', (_, t, want) => {
    const slide = currentSlide(HYMN, t, 50)
    if (want === null) return expect(slide).toBeNull()
    expect(slide).not.toBeNull()
    expect({ content: slide!.content, ...slide!.sequence, duration: slide!.duration }).toEqual({ ...want, duration: expect.closeTo(want.duration, 6) })
  })

  test.each([
    ['an empty sequence', { ...HYMN, sequence: [] }],
    ['a sequence that is not a list', { ...HYMN, sequence: null as unknown as [] }],
    ['an entry whose verse is missing', { ...HYMN, verses: [] }],
  ])('no screen for %s', (_, hymn) => {
    expect(currentSlide(hymn, 15, 50)).toBeNull()
  })

  test('a content missing from its verse gives an empty screen', () => {
    const hymn = { ...HYMN, sequence: [{ id: 1, position: 1, timestamp: 1, verseId: 11, verseContentId: 999 }] }
    expect(currentSlide(hymn, 2, 50)?.content).toBe('')
  })
})

describe('windowCues', () => {
  const times = [11.4, 11.5, 11.96, 11.97, 12, 19.49, 19.5, 19.94, 19.96, 40]
  const cues = times.map((t, i) => cue(i + 1, t, t + 0.3, `w${i}`))
  const startsOf = (list: Cue[]) => list.map((c) => c.times.start)

  test.each([
    ['a whole-second start accepts cues from 0.5 s before', { start: 12, end: 20, hasNext: true }, [11.5, 11.96, 11.97, 12, 19.49]],
    ['a start with decimals accepts cues from 0.05 s before', { start: 12.02, end: 20, hasNext: true }, [11.97, 12, 19.49]],
    ['an end with decimals stops 0.05 s before it', { start: 12, end: 20.01, hasNext: true }, [11.5, 11.96, 11.97, 12, 19.49, 19.5, 19.94]],
    ['the last screen accepts every later cue', { start: 12.02, end: 30, hasNext: false }, [11.97, 12, 19.49, 19.5, 19.94, 19.96, 40]],
  ])('%s', (_, window, want) => {
    expect(startsOf(windowCues(cues, window))).toEqual(want)
  })

  test('a cue whose start is not a number never falls in a window', () => {
    expect(windowCues([cue(1, Number.NaN, 1, 'x'), cue(2, 0, 1, 'y')], { start: 0.02, end: 5, hasNext: false })).toEqual([cue(2, 0, 1, 'y')])
  })
})

describe('findCurrentCue', () => {
  const cues = [cue(1, 1, 1.5, 'a'), cue(2, 1.5, 2, 'b'), cue(3, 5, 5.5, 'c'), cue(4, 5, 6, 'd'), cue(5, 7, 8, 'e')]
  test.each([
    ['before the first cue', 0.99, -1],
    ['at the first start', 1, 0],
    ['at a shared boundary the later cue', 1.5, 1],
    ['during a pause the earlier cue stays', 3.9, 1],
    ['two cues with the same start: the first still running', 5.2, 2],
    ['two cues with the same start: the one still running', 5.8, 3],
    ['two cues with the same start, both ended: the last', 6.5, 3],
    ['after the last cue', 100, 4],
  ])('%s', (_, t, want) => {
    expect(findCurrentCue(cues, t)).toBe(want)
  })

  test('empty list', () => expect(findCurrentCue([], 3)).toBe(-1))
})

describe('normalizeWord', () => {
  test.each([
    ['¡Señor,', 'senor'],
    ['Él', 'el'],
    ['alegría.', 'alegria'],
    ['¿Quién?', 'quien'],
    ['AÑO2000', 'ano2000'],
    ['—;!', ''],
    ['pingüino', 'pinguino'],
  ])('%s → %s', (w, want) => expect(normalizeWord(w)).toBe(want))
})

describe('alignCuesToLines', () => {
  const content = 'Oh Dios de amor, tu voz me llama\r\nCantaremos con gozo en tu presencia\r\nÉl es nuestra salvación'
  const lineOfEachWord = content.split('\r\n').flatMap((line, li) => line.split(' ').map(() => li))

  test('cues equal to the words land on the line of each word', () => {
    expect(alignCuesToLines(cuesFor(content.replace(/\r\n/g, ' '), 0), content)).toEqual(lineOfEachWord)
  })

  test.each([
    ['an accent and a comma missing', 'Oh Dios de amor tu voz me llama Cantaremos con gozo en tu presencia El es nuestra salvacion', lineOfEachWord],
    ['a changed word', 'Oh Dios de amor, tu voz me llama Cantaremos con fe en tu presencia Él es nuestra salvación', lineOfEachWord],
    ['a word left out', 'Oh Dios de amor, tu voz me llama Cantaremos con gozo en presencia Él es nuestra salvación', [...lineOfEachWord.slice(0, 12), ...lineOfEachWord.slice(13)]],
    ['an extra word inherits the line before it', 'Oh Dios de amor, tu voz me llama hoy Cantaremos con gozo en tu presencia Él es nuestra salvación', [...lineOfEachWord.slice(0, 8), 0, ...lineOfEachWord.slice(8)]],
  ])('%s', (_, sung, want) => {
    expect(alignCuesToLines(cuesFor(sung, 0), content)).toEqual(want)
  })

  test('a cue of several words takes the line of its first word', () => {
    const cues = [...cuesFor('Oh Dios de amor, tu voz me', 0), cue(8, 4, 5, 'llama Cantaremos'), ...cuesFor('con gozo en tu presencia Él es nuestra salvación', 5, 0.5, 9)]
    expect(alignCuesToLines(cues, content).slice(6, 9)).toEqual([0, 0, 1])
  })

  test('an empty cue text keeps the line of the word before it', () => {
    const cues = cuesFor(content.replace(/\r\n/g, ' '), 0)
    cues.splice(8, 0, cue(99, 4, 4.1, ''))
    expect(alignCuesToLines(cues, content)).toEqual([...lineOfEachWord.slice(0, 8), 0, ...lineOfEachWord.slice(8)])
  })

  test.each([
    ['a one-line screen', 'Gloria a su nombre', ['nada', 'que', 'ver', 'aquí']],
    ['an empty screen', '', ['Gloria']],
  ])('%s puts every cue on line 0', (_, text, words) => {
    expect(alignCuesToLines(cuesFor(words.join(' '), 0), text)).toEqual(words.map(() => 0))
  })

  test('no cues', () => expect(alignCuesToLines([], content)).toEqual([]))

  test('the alignment of a cue list is computed once and reused', () => {
    const cues = cuesFor(content.replace(/\r\n/g, ' '), 0)
    expect(alignedLines(cues, content)).toBe(alignedLines(cues, content))
    expect(alignedLines(cues, content)).toEqual(lineOfEachWord)
  })
})

describe('word views', () => {
  const texts = (view: ReturnType<typeof buildSpreadWords>) => view.map((line) => line.map((w) => w.text))
  const marks = (view: ReturnType<typeof buildSpreadWords>) => view.flat().map((w) => (w.isCurrent ? 'C' : w.isPast ? 'P' : '-')).join('')

  test('buildCueWords groups the cues by line, with their own texts, the sung one current', () => {
    const cues = cuesFor('¡Santo, santo es el Señor! Gloria a su nombre.', 20)
    const view = buildCueWords(cues, REFRAIN, 21.2)
    expect(texts(view)).toEqual([['¡Santo,', 'santo', 'es', 'el', 'Señor!'], ['Gloria', 'a', 'su', 'nombre.']])
    expect(marks(view)).toBe('PPC------')
    expect(view.flat().map((w) => w.id)).toEqual(cues.map((c) => c.id))
    expect(marks(buildCueWords(cues, REFRAIN, 19))).toBe('---------')
  })

  test('a line with no cue aligned to it is not shown', () => {
    expect(texts(buildCueWords(cuesFor('Gloria a su nombre', 0), REFRAIN, 0))).toEqual([['Gloria', 'a', 'su', 'nombre']])
  })

  test.each([
    [0, 'C-------'], [0.49, 'C-------'], [0.5, 'PC------'], [1.99, 'PPPC----'], [3.99, 'PPPPPPPC'], [4, 'PPPPPPPP'], [9, 'PPPPPPPP'],
  ])('8 words over 4 s at %s s: %s', (elapsed, want) => {
    expect(marks(buildSpreadWords('uno dos tres cuatro\r\ncinco seis siete ocho', elapsed, 4))).toBe(want)
  })

  test('spread words: ids across lines, nothing current with an unknown duration, empty screen', () => {
    const view = buildSpreadWords('uno dos\ntres', 1, 0)
    expect(view.flat().map((w) => w.id)).toEqual([0, 1, 2])
    expect(marks(view)).toBe('---')
    expect(buildSpreadWords('  \r\n ', 1, 4)).toEqual([])
  })

  test('a refrain sung twice highlights in each window only the cues sung in it', () => {
    const cues = [...cuesFor(STANZA, 10.04), ...cuesFor(REFRAIN, 20.04, 0.5, 6), ...cuesFor(REFRAIN, 30.04, 0.5, 15)]
    const first = buildWordView(currentSlide(HYMN, 21, 50), cues, 21)
    const second = buildWordView(currentSlide(HYMN, 31, 50), cues, 31)
    expect(first.flat().map((w) => w.id)).toEqual([6, 7, 8, 9, 10, 11, 12, 13, 14])
    expect(second.flat().map((w) => w.id)).toEqual([15, 16, 17, 18, 19, 20, 21, 22, 23])
    expect(second.flat().find((w) => w.isCurrent)?.id).toBe(16)
  })

  test('without cues in the window the words are spread over the screen', () => {
    const view = buildWordView(currentSlide(HYMN, 15.02, 50), [cue(1, 40, 41, 'x')], 15.02)
    expect(marks(view)).toBe('PPC--')
    expect(buildWordView(null, [], 3)).toEqual([])
  })
})

describe('lyricDensity', () => {
  const long = 'Esta línea tiene bastantes palabras para pasar de largo'
  test.each([
    ['one short line', 'Gloria a Dios', 'spacious'],
    ['two short lines', 'Gloria a Dios\r\nen las alturas', 'spacious'],
    ['three short lines', 'uno\r\ndos\r\ntres', 'regular'],
    ['four short lines', 'uno\ndos\ntres\ncuatro', 'regular'],
    ['five lines', 'uno\r\ndos\r\ntres\r\ncuatro\r\ncinco', 'compact'],
    ['two lines, one longer than 48 characters', `Gloria\r\n${long}`, 'compact'],
    ['exactly 48 characters joined by single blanks', `${'a'.repeat(23)}    ${'b'.repeat(24)}`, 'spacious'],
    ['49 characters', `${'a'.repeat(24)} ${'b'.repeat(24)}`, 'compact'],
  ])('%s is %s', (_, text, want) => expect(lyricDensity(text)).toBe(want))
})

describe('formatPlayerTime', () => {
  test.each([[0, '00:00'], [9.99, '00:09'], [75, '01:15'], [3600 + 61, '01:01'], [Number.NaN, '00:00'], [-3, '00:00']])('%s → %s', (s, want) => {
    expect(formatPlayerTime(s)).toBe(want)
  })
})
