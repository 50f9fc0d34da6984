// The projection's frame-by-frame follower against the presenter's rules applied from
// scratch: over real hymns of the catalogue with their lyric files (and without them), at
// every display frame, it must show the same screen, the same words and the same sung
// word, so the audience draws exactly what the presenter draws; and it must say when its
// frame next changes, never later than it does (a page sleeping until then would miss it).
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, test } from 'vitest'
// @ts-expect-error plain ES module
import { readCatalogueSources } from '../../scripts/catalogue.mjs'
import type { Hymn } from '~/utils/hymns'
import { parseSrt, type Cue } from '~/utils/player/parseSrt'
import { buildWordView, currentSlide, lyricDensity } from '~/utils/player/lyricSync'
import { createLyricFollower, screenText } from '~/utils/player/lyricFollower'

const FRONTEND = join(__dirname, '..', '..')
const { hymns } = readCatalogueSources(join(FRONTEND, 'data')) as { hymns: Hymn[] }
const byNumber = (n: number) => hymns.find((h) => h.number === n)!
const cuesOf = (n: number) => parseSrt(readFileSync(join(FRONTEND, 'public', 'srt', `${n}.srt`), 'utf8'))

// The shortest, the first and the last hymn, and the one with the most screens.
const mostScreens = hymns.reduce((a, b) => (b.sequence.length > a.sequence.length ? b : a))
const SAMPLE = [538, 1, 613, mostScreens.number]

function compareEveryFrame(hymn: Hymn, cues: Cue[] | null, duration: number) {
  const follow = createLyricFollower(hymn, cues, duration)
  let frames = 0
  for (let i = 0; i <= duration * 60; i++) {
    const t = i / 60
    const frame = follow(t)
    const slide = currentSlide(hymn, t, duration)
    expect(frame.slide?.currentSequence.id ?? null, `screen at ${t}`).toBe(slide?.currentSequence.id ?? null)
    expect(frame.words, `words at ${t}`).toEqual(buildWordView(slide, cues, t))
    expect(frame.density).toBe(lyricDensity(slide?.content ?? ''))
    frames++
  }
  return frames
}

describe('the follower draws what the presenter draws', () => {
  test.each(SAMPLE)('hymn %i with its lyric file', (number) => {
    const cues = cuesOf(number)
    const duration = Math.max(...cues.map((c) => c.times.end)) + 3
    expect(compareEveryFrame(byNumber(number), cues, duration)).toBeGreaterThan(600)
  })

  test.each(SAMPLE)('hymn %i without a lyric file (words spread evenly)', (number) => {
    const hymn = byNumber(number)
    compareEveryFrame(hymn, null, hymn.sequence.at(-1)!.timestamp + 20)
  })

  test('a duration still unknown: the last screen highlights nothing, as in the presenter', () => {
    const hymn = byNumber(538)
    compareEveryFrame(hymn, null, 0)
  })
})

describe('frames and the screen after', () => {
  const hymn = byNumber(538)
  const cues = cuesOf(538)
  const first = hymn.sequence[0]!.timestamp
  const follow = createLyricFollower(hymn, cues, 60)

  test('an unchanged frame is the same object; a new sung word makes a new one', () => {
    const a = follow(first + 0.001)
    expect(follow(first + 0.002)).toBe(a)
    const later = cues.find((c) => c.times.start > first + 1)!.times.start
    expect(follow(later)).not.toBe(a)
  })

  test('before the first screen: the title screen, with the first screen next', () => {
    const frame = createLyricFollower(hymn, cues, 60)(first - 0.01)
    expect(frame.slide).toBeNull()
    expect(frame.words).toEqual([])
    expect(frame.next).toBe(screenText(hymn, hymn.sequence[0]))
  })

  test('on the last screen nothing follows', () => {
    const last = hymn.sequence.at(-1)!
    expect(follow(last.timestamp + 0.5).next).toBeNull()
    expect(follow(last.timestamp - 0.01).next).toBe(screenText(hymn, last))
  })

  test('no hymn: nothing to show', () => {
    expect(createLyricFollower(null, cues, 60)(5)).toMatchObject({ slide: null, words: [], next: null })
  })
})

/**
 * Sweeps a hymn display frame by display frame: the frame may differ from the one before
 * only once the change announced there is reached, and must once it is passed.
 */
function compareNextChange(hymn: Hymn, cues: Cue[] | null, duration: number) {
  const follow = createLyricFollower(hymn, cues, duration)
  let before = JSON.stringify(follow(0))
  let due = follow.nextChange(0)
  let changes = 0
  for (let i = 1; i <= duration * 60; i++) {
    const t = i / 60
    const now = JSON.stringify(follow(t))
    const changed = now !== before
    if (changed) expect(due, `a change at ${t} announced for ${due}`).toBeLessThanOrEqual(t)
    if (due < t) expect(changed, `a change announced for ${due}, at ${t} not drawn`).toBe(true)
    if (changed) changes++
    before = now
    due = follow.nextChange(t)
    expect(due).toBeGreaterThanOrEqual(t)
  }
  return changes
}

describe('the follower announces its next change', () => {
  test.each(SAMPLE)('hymn %i with its lyric file', (number) => {
    const cues = cuesOf(number)
    expect(compareNextChange(byNumber(number), cues, Math.max(...cues.map((c) => c.times.end)) + 3)).toBeGreaterThan(10)
  })

  test.each(SAMPLE)('hymn %i without a lyric file', (number) => {
    const hymn = byNumber(number)
    compareNextChange(hymn, null, hymn.sequence.at(-1)!.timestamp + 20)
  })

  test('words begun at once: the first is sung until its end, then the next', () => {
    const hymn = mostScreens
    const start = hymn.sequence[0]!.timestamp + 0.1
    const cues: Cue[] = [
      { id: 1, times: { start, end: start + 0.4 }, text: 'a' },
      { id: 2, times: { start, end: start + 2 }, text: 'b' },
    ]
    const follow = createLyricFollower(hymn, cues, 60)
    expect(follow.nextChange(start + 0.1)).toBeCloseTo(start + 0.4, 9)
    expect(follow.nextChange(start + 0.5)).toBe(hymn.sequence[1]!.timestamp)
    expect(follow.nextChange(start - 0.05)).toBeCloseTo(start, 9)
  })

  test('no hymn: nothing ever changes', () => {
    expect(createLyricFollower(null, null, 60).nextChange(5)).toBe(Number.POSITIVE_INFINITY)
  })
})
