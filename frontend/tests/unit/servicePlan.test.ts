// The stanza plan against real catalogue hymns and small made-up ones: which sequence
// entries are sung, which stretches of the recording play, where each jump goes, and the
// service's screen list with its title screens.
import { join } from 'node:path'
import { describe, expect, test } from 'vitest'
// @ts-expect-error plain ES module
import { readCatalogueSources } from '../../scripts/catalogue.mjs'
import type { Hymn } from '~/utils/hymns'
import { nextEdge, planShownTime, planStep, serviceScreens, stanzaPlan, type StanzaPlan } from '~/utils/service/servicePlan'

const { hymns } = readCatalogueSources(join(__dirname, '..', '..', 'data')) as { hymns: Hymn[] }
const hymn = (n: number) => hymns.find((h) => h.number === n)!

/** A hymn from a shape such as "1 0 2 0": one entry per word, 10 s apart from 10 s on; "2b" is the second screen of stanza 2. */
function fixture(shape: string): Hymn {
  const words = shape.split(' ')
  const verses = new Map<number, { id: number, number: number, contents: { id: number, content: string }[] }>()
  const sequence = words.map((w, i) => {
    const number = Number.parseInt(w, 10)
    const screen = w.endsWith('b') ? 1 : 0
    const verse = verses.get(number) ?? { id: 100 + number, number, contents: [] }
    verses.set(number, verse)
    while (verse.contents.length <= screen) verse.contents.push({ id: 1000 + number * 10 + verse.contents.length, content: `v${number}.${verse.contents.length}` })
    return { id: i + 1, position: i + 1, timestamp: 10 * (i + 1), verseId: verse.id, verseContentId: verse.contents[screen]!.id }
  })
  return { id: 1, number: 1, title: 'Prueba', hasAcapella: true, hasSrt: false, verses: [...verses.values()].sort((a, b) => a.number - b.number), sequence }
}

const jumpsOf = (p: StanzaPlan) => p.jumps.map((j) => [j.from, j.to])

describe('stanza plans', () => {
  // [what, hymn, stanzas, kept entries, jumps, end]
  const cases: [string, Hymn, number[] | null, number[], number[][], number | null][] = [
    ['all stanzas (null)', hymn(2), null, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10], [], null],
    ['every stanza named is the same as all', hymn(2), [1, 2, 3], [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10], [], null],
    ['two-screen stanzas and refrains: 1 and 3, the refrain after each', hymn(2), [1, 3], [0, 1, 2, 7, 8, 9, 10], [[60.1, 89.47]], null],
    ['first stanza skipped: the introduction plays, then the jump to stanza 2', hymn(2), [2, 3], [3, 4, 5, 6, 7, 8, 9, 10], [[36.17, 60.1]], null],
    ['last stanza skipped: the hymn ends where it would begin', hymn(2), [1, 2], [0, 1, 2, 3, 4, 5, 6], [], 89.47],
    ['one-screen refrains between stanzas of one and two screens', hymn(3), [1, 3], [0, 1, 2, 5, 6, 7], [[53.68, 77.27]], null],
    ['a three-screen stanza keeps all its screens', hymn(4), [1, 4], [0, 1, 2, 3, 4, 11, 12, 13, 14], [[55.38, 94.61]], null],
    ['stanzas without refrain, 1, 2 and 4 of 5', hymn(1), [1, 2, 4], [0, 1, 2, 4], [[43.895, 50.645]], 58.215],
    ['only stanza 3 of 5', hymn(1), [3], [3], [[18.225, 43.895]], 50.645],
    ['refrain-only hymn plays whole whatever is chosen', hymn(6), [2], [0, 1], [], null],
    ['one-verse hymn plays whole', hymn(10), [1], [0, 1], [], null],
    ['stanzas the hymn lacks are no choice: whole', hymn(2), [7], [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10], [], null],
    ['empty choice: whole', hymn(2), [], [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10], [], null],
    ['a refrain that opens the hymn goes with any choice', fixture('0 1 0 2 0 3 0'), [3], [0, 5, 6], [[20, 60]], null],
    ['two skipped runs, two jumps', fixture('1 1b 2 2b 3 3b 4 4b'), [1, 3], [0, 1, 4, 5], [[30, 50]], 70],
    ['a stanza sung twice is kept both times', fixture('1 0 2 0 1 0'), [1], [0, 1, 4, 5], [[30, 50]], null],
  ]
  test.each(cases)('%s', (_what, h, stanzas, kept, jumps, end) => {
    const plan = stanzaPlan(h, stanzas)
    expect(plan.kept).toEqual(kept)
    expect(jumpsOf(plan)).toEqual(jumps)
    expect(plan.end).toBe(end)
    // The runs are the jumps' ends: from 0 through every jump to the end.
    expect(plan.runs[0]!.start).toBe(0)
    expect(plan.runs.length).toBe(jumps.length + 1)
  })

  test('a hymn without a sequence plays its recording whole', () => {
    const plan = stanzaPlan({ verses: [], sequence: [] }, [1])
    expect(plan).toEqual({ kept: [], runs: [{ start: 0, end: null }], jumps: [], end: null })
  })
})

describe('following a plan through the recording', () => {
  const plan = stanzaPlan(hymn(2), [1, 3]) // plays 0..60.1, jumps to 89.47, to the end

  test.each([
    [0, null], [60.09, null],
    [60.1, 89.47], [80, 89.47], // reached or past a run's end: jump
    [89.45, null], // a seek that lands a hair early is inside
    [89.47, null], [200, null],
  ])('at %s s the player does %s', (t, step) => {
    expect(planStep(plan, t)).toBe(step)
  })

  test('past the last run the hymn is over', () => {
    const ending = stanzaPlan(hymn(2), [1, 2])
    expect(planStep(ending, 89.46)).toBeNull()
    expect(planStep(ending, 89.47)).toBe('end')
  })

  test.each([
    [0, 60.1], [60.09, 60.1], // the jump ahead
    [60.1, null], [89.47, null], // past it, a recording that plays to its own end
  ])('from %s s the next moment to act is %s', (t, edge) => {
    expect(nextEdge(plan, t)).toBe(edge)
  })

  test('the end of a hymn that stops before its recording does is a moment to act', () => {
    const ending = stanzaPlan(hymn(2), [1, 2])
    expect(nextEdge(ending, 80)).toBe(89.47)
    expect(nextEdge(ending, 89.47)).toBeNull()
  })

  test('in a skipped stretch the words stay on the last screen played, never the skipped one', () => {
    expect(planShownTime(plan, 50)).toBe(50)
    const held = planShownTime(plan, 75)
    expect(held).toBeLessThan(60.1)
    expect(held).toBeGreaterThan(60.09)
    expect(planShownTime(plan, 89.47)).toBe(89.47)
  })
})

describe('the service as screens', () => {
  test('each hymn: its title screen, then its sung screens; a hymn the catalogue lacks is left out', () => {
    const a = hymn(3)
    const b = hymn(10)
    const screens = serviceScreens([
      { hymn: a, plan: stanzaPlan(a, [2]) },
      null,
      { hymn: b, plan: stanzaPlan(b, null) },
    ])
    expect(screens).toEqual([
      { item: 0, kind: 'title' },
      { item: 0, kind: 'entry', entry: 3, start: 53.68 },
      { item: 0, kind: 'entry', entry: 4, start: 67.27 },
      { item: 2, kind: 'title' },
      { item: 2, kind: 'entry', entry: 0, start: 15.44 },
      { item: 2, kind: 'entry', entry: 1, start: 22.01 },
    ])
  })
})
