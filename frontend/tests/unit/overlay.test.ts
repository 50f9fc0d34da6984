// The live stream overlay's rules: its address options read strictly and written back
// with only what differs, and what it shows from the audience's screen, frame and state
// with those options (nothing for black, neutral and a finished hymn; the title card; the
// words with the sung word, the verse's label).
import { describe, expect, test } from 'vitest'
import type { Hymn } from '~/utils/hymns'
import type { LyricFrame } from '~/utils/player/lyricFollower'
import { lyricDensity } from '~/utils/player/lyricSync'
import {
  OVERLAY_DEFAULTS, overlayAddress, overlayQuery, parseOverlayOptions, type OverlayOptions,
} from '~/utils/overlay/overlayOptions'
import { hymnEnded, overlayContent } from '~/utils/overlay/overlayView'

const parse = (query: string) => parseOverlayOptions(new URLSearchParams(query))

describe('overlay options', () => {
  test('an address without a query gives the defaults', () => {
    expect(parse('')).toEqual(OVERLAY_DEFAULTS)
  })

  test.each<[string, Partial<OverlayOptions>]>([
    ['disposicion=completa', { disposicion: 'completa' }],
    ['titulo=0&estrofa=0&palabra=0&sombra=0', { titulo: false, estrofa: false, palabra: false, sombra: false }],
    ['tam=15&margen=0', { tam: 15, margen: 0 }],
    ['posicion=arriba', { posicion: 'arriba' }],
    ['color=FFEE00&resalte=00aaff', { color: 'ffee00', resalte: '00aaff' }],
    ['contorno=no', { contorno: null }],
    ['contorno=112233', { contorno: '112233' }],
    ['fondo=00ff00', { fondo: '00ff00' }],
    ['fondo=transparente', { fondo: null }],
  ])('%s', (query, changed) => {
    expect(parse(query)).toEqual({ ...OVERLAY_DEFAULTS, ...changed })
  })

  test.each([
    'disposicion=lateral', 'titulo=si', 'tam=1', 'tam=16', 'tam=6.5', 'tam=-3', 'tam=0x10', 'margen=21', 'posicion=izquierda',
    'color=red', 'color=%23ffffff', 'color=fff', 'resalte=ffffff00', 'contorno=none', 'fondo=url(x)', 'fondo=',
  ])('a wrong value keeps its default: %s', (query) => {
    expect(parse(query)).toEqual(OVERLAY_DEFAULTS)
  })

  test('written back, only what differs from the defaults, and read back the same', () => {
    expect(overlayQuery(OVERLAY_DEFAULTS)).toBe('')
    const chosen: OverlayOptions = { ...OVERLAY_DEFAULTS, disposicion: 'completa', palabra: false, tam: 9, contorno: null, fondo: '00ff00' }
    expect(overlayQuery(chosen)).toBe('?disposicion=completa&palabra=0&tam=9&contorno=no&fondo=00ff00')
    expect(parse(overlayQuery(chosen).slice(1))).toEqual(chosen)
    expect(overlayAddress('http://127.0.0.1:47615', chosen)).toBe('http://127.0.0.1:47615/transmision?disposicion=completa&palabra=0&tam=9&contorno=no&fondo=00ff00')
  })
})

describe('what the overlay shows', () => {
  const hymn = {
    number: 25,
    title: 'Santo, santo, santo',
    verses: [{ id: 1, number: 1 }, { id: 2, number: 2 }, { id: 3, number: 0 }, { id: 4, number: 3 }, { id: 5, number: 4 }],
  } as unknown as Pick<Hymn, 'number' | 'title' | 'verses'>
  const word = (id: number, text: string, isCurrent = false) => ({ id, text, isCurrent, isPast: false })
  const frame = (verseNumber: number | null): LyricFrame => ({
    slide: verseNumber === null
      ? null
      : {
          verse: hymn.verses.find((v) => v.number === verseNumber)!,
          content: 'Santo santo\nSeñor',
          currentSequence: { verseId: 2, verseContentId: 1, start: 30 } as never,
          duration: 20,
          sequence: { start: 30, end: 50, hasNext: true },
        },
    words: [[word(0, 'Santo'), word(1, 'santo', true)], [word(2, 'Señor')]],
    density: lyricDensity(''),
    next: null,
  })
  const playing = { playing: true, position: 35, duration: 180, showLyrics: true }
  const all = { titulo: true, estrofa: true, palabra: true }

  test.each([
    ['black', 'black', hymn, playing],
    ['the neutral screen', 'neutral', null, playing],
    ['a hymn whose record has not come', 'hymn', null, playing],
    ['the end of the hymn', 'hymn', hymn, { ...playing, playing: false, position: 180 }],
  ] as const)('%s shows nothing', (_, screen, h, state) => {
    expect(overlayContent(screen, h, frame(2), state, all)).toEqual({ kind: 'none', key: 'none' })
  })

  test('before the first screen: the title card, unless it is off', () => {
    expect(overlayContent('hymn', hymn, frame(null), playing, all)).toEqual({ kind: 'title', key: 't25', number: 25, title: 'Santo, santo, santo' })
    expect(overlayContent('hymn', hymn, frame(null), playing, { ...all, titulo: false }).kind).toBe('none')
  })

  test('a screen: its words with the sung one lit and its verse of how many', () => {
    expect(overlayContent('hymn', hymn, frame(2), playing, all)).toEqual({
      kind: 'words',
      key: '25:30',
      label: 'Estrofa 2 de 4',
      lines: [[{ id: 0, text: 'Santo', lit: false }, { id: 1, text: 'santo', lit: true }], [{ id: 2, text: 'Señor', lit: false }]],
    })
    expect(overlayContent('hymn', hymn, frame(0), playing, all)).toMatchObject({ label: 'Coro' })
  })

  test.each([
    ['the lit word off', playing, { ...all, palabra: false }, 'Estrofa 2 de 4'],
    ['the label off', playing, { ...all, estrofa: false }, null],
    ['the presenter showing the stored text', { ...playing, showLyrics: false }, all, 'Estrofa 2 de 4'],
  ])('%s: no word lit where it must not be', (_, state, options, label) => {
    const shown = overlayContent('hymn', hymn, frame(2), state, options)
    expect(shown.kind).toBe('words')
    if (shown.kind !== 'words') return
    expect(shown.label).toBe(label)
    const lit = shown.lines.flat().filter((w) => w.lit).map((w) => w.text)
    expect(lit).toEqual(options.palabra && state.showLyrics ? ['santo'] : [])
    expect(shown.lines.map((l) => l.map((w) => w.text).join(' '))).toEqual(['Santo santo', 'Señor'])
  })

  test.each([
    [{ playing: false, position: 180, duration: 180 }, true],
    [{ playing: false, position: 179.99, duration: 180 }, true],
    [{ playing: true, position: 180, duration: 180 }, false],
    [{ playing: false, position: 100, duration: 180 }, false],
    [{ playing: false, position: 0, duration: 0 }, false],
  ])('ended %o -> %s', (state, ended) => {
    expect(hymnEnded(state)).toBe(ended)
  })
})
