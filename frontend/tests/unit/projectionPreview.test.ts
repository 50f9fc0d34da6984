// The operator's preview: the stanza of a screen, a single hymn's screen now and next by its
// recording's progress, and a service's next screen by its plan (a skipped stanza never
// comes next; after a hymn's last screen the next hymn's title; the service's end).
import { describe, expect, test } from 'vitest'
import type { Hymn } from '~/utils/hymns'
import { serviceScreens, stanzaPlan } from '~/utils/service/servicePlan'
import { hymnPreview, servicePreview, verseLabelOf } from '~/utils/projection/projectionPreview'

/** A hymn whose sequence is `shape` (verse numbers, 0 the refrain), one screen each, 10 s apart. */
function hymnOf(number: number, shape: string): Hymn {
  const words = shape.split(' ')
  const verses = [...new Set(words)].map((w) => ({ id: 100 + Number(w), number: Number(w), contents: [{ id: 1000 + Number(w), content: `v${w}` }] }))
  const sequence = words.map((w, i) => ({ id: i + 1, position: i + 1, timestamp: 10 * (i + 1), verseId: 100 + Number(w), verseContentId: 1000 + Number(w) }))
  return { id: number, number, title: `Himno ${number}`, hasAcapella: false, hasSrt: false, verses, sequence }
}

describe('the stanza of a screen', () => {
  const hymn = hymnOf(1, '1 0 2 0 3 0 4 0')
  test.each([
    [0, 'Estrofa 1 de 4'],
    [1, 'Coro'],
    [4, 'Estrofa 3 de 4'],
    [6, 'Estrofa 4 de 4'],
  ])('entry %i: %s', (i, label) => {
    expect(verseLabelOf(hymn, hymn.sequence[i])).toBe(label)
  })
  test('no entry, or one whose verse is not there: no label', () => {
    expect(verseLabelOf(hymn, undefined)).toBe('')
    expect(verseLabelOf(hymn, { ...hymn.sequence[0]!, verseId: 999 })).toBe('')
  })
})

describe('a single hymn', () => {
  const hymn = hymnOf(7, '1 2')
  test('the title before the first screen, then each screen with the one after it, then the end', () => {
    expect(hymnPreview(hymn, 0)).toEqual({
      current: { text: null, title: '7 · Himno 7', stanza: '' },
      next: { text: 'v1', title: '7 · Himno 7', stanza: 'Estrofa 1 de 2' },
      end: 'Fin del himno',
    })
    expect(hymnPreview(hymn, 1).next?.text).toBe('v2')
    expect(hymnPreview(hymn, 2)).toMatchObject({ current: { text: 'v2', stanza: 'Estrofa 2 de 2' }, next: null })
  })
})

describe('a service', () => {
  const hymns = [hymnOf(1, '1 0 2 0 3 0'), hymnOf(2, '1 2')]
  const plans = [stanzaPlan(hymns[0]!, [1, 3]), stanzaPlan(hymns[1]!, null)]
  const screens = serviceScreens(plans.map((plan, i) => ({ hymn: hymns[i]!, plan })))
  const at = (position: number, finished = false) => servicePreview(screens, hymns, position, finished)
  const label = (s: { text: string | null, title: string, stanza: string } | null) => (s ? s.text ?? s.title : null)

  test('the next screen is the service\'s: a skipped stanza never, the next hymn\'s title after the last screen', () => {
    // 0 title, 1 stanza 1, 2 refrain, 3 stanza 3, 4 refrain, 5 next title, 6 and 7 its stanzas.
    expect(screens.map((_, i) => [label(at(i).current), label(at(i).next)])).toEqual([
      ['1 · Himno 1', 'v1'],
      ['v1', 'v0'],
      ['v0', 'v3'],
      ['v3', 'v0'],
      ['v0', '2 · Himno 2'],
      ['2 · Himno 2', 'v1'],
      ['v1', 'v2'],
      ['v2', null],
    ])
    expect(at(2).next?.stanza).toBe('Estrofa 3 de 3')
    expect(at(7).end).toBe('Fin del culto')
  })

  test('past the last hymn: the neutral screen, nothing next', () => {
    expect(at(7, true)).toEqual({ current: null, next: null, end: 'Fin del culto' })
  })

  test('a hymn the catalogue lacks is left out of the screens, and of the preview', () => {
    const withMissing = serviceScreens([null, { hymn: hymns[1]!, plan: plans[1]! }])
    expect(servicePreview(withMissing, [null, hymns[1]!], 0, false).current?.title).toBe('2 · Himno 2')
  })
})
