// When the audience's page wakes to draw: from a small hymn's follower (two screens, timed
// words, or none) and the operator's state, the delay until it must draw frame by frame.
import { describe, expect, test } from 'vitest'
import type { Hymn } from '~/utils/hymns'
import type { Cue } from '~/utils/player/parseSrt'
import { createLyricFollower } from '~/utils/player/lyricFollower'
import { nextWake, WAKE_LEAD_MS } from '~/utils/projection/audienceWake'
import type { ProjectionState } from '~/utils/projection/projection'

const T0 = 1_800_000_000_000
const DURATION = 15
const hymn: Pick<Hymn, 'sequence' | 'verses'> = {
  verses: [
    { id: 1, number: 1, contents: [{ id: 11, content: 'uno dos\ntres cuatro' }] },
    { id: 2, number: 2, contents: [{ id: 21, content: 'cinco seis' }] },
  ],
  sequence: [
    { id: 1, position: 1, timestamp: 2, verseId: 1, verseContentId: 11 },
    { id: 2, position: 2, timestamp: 10, verseId: 2, verseContentId: 21 },
  ],
}
const cue = (id: number, start: number, end: number, text: string): Cue => ({ id, times: { start, end }, text })
const cues = [
  cue(1, 2.1, 2.6, 'uno'), cue(2, 2.6, 3.0, 'dos'), cue(3, 3.2, 3.8, 'tres'), cue(4, 3.8, 9.5, 'cuatro'),
  cue(5, 10.5, 11, 'cinco'), cue(6, 11, 14, 'seis'),
]
const timed = createLyricFollower(hymn, cues, DURATION)
const spread = createLyricFollower(hymn, null, DURATION)
const spreadUnknown = createLyricFollower(hymn, null, 0)
const state = (over: Partial<ProjectionState> = {}) => ({ position: 2.2, at: T0, playing: true, duration: DURATION, ...over })
const ms = (s: number) => s * 1000 - WAKE_LEAD_MS

describe('nextWake', () => {
  test.each([
    ['before a sung word: until shortly before it', timed, state(), T0, ms(2.6 - 2.2)],
    ['the same state read later: the time left', timed, state(), T0 + 100, ms(2.6 - 2.3)],
    ['before the first screen: until the screen', timed, state({ position: 0 }), T0, ms(2)],
    ['within the lead of a word: at once', timed, state({ position: 2.58 }), T0, 0],
    ['exactly at a word\'s start: until the word after it', timed, state({ position: 2.6 }), T0, ms(3.2 - 2.6)],
    ['exactly at a screen\'s start: its first word', timed, state({ position: 10 }), T0, ms(0.5)],
    ['a position published for a moment still to come stands until then', timed, state({ at: T0 + 100 }), T0, 100 + ms(0.4)],
    ['a cue-less hymn: the next word at an even pace', spread, state({ position: 5 }), T0, ms(1)],
    ['a cue-less hymn, its last word: the next screen', spread, state({ position: 8.5 }), T0, ms(1.5)],
    ['a cue-less hymn whose duration is still unknown, on its last screen', spreadUnknown, state({ position: 10.5, duration: 0 }), T0, null],
    ['paused', timed, state({ playing: false }), T0, null],
    ['the last word sung: nothing more changes', timed, state({ position: 14.5 }), T0, null],
    ['at the end of the recording', timed, state({ position: DURATION }), T0 + 5000, null],
    ['a word after the recording\'s end is never reached', timed, state({ position: 10.5, duration: 10.8 }), T0, null],
  ])('%s', (_, follower, s, now, expected) => {
    const wait = nextWake(s, follower.nextChange, true, now)
    if (expected === null) expect(wait).toBeNull()
    else expect(wait).toBeCloseTo(expected, 6)
  })

  test('another screen shown (black, neutral) sleeps whatever plays', () => {
    expect(nextWake(state(), timed.nextChange, false, T0)).toBeNull()
  })

  test('a state that arrives between wakes decides alone: a seek, a drift republish', () => {
    const first = state()
    expect(nextWake(first, timed.nextChange, true, T0 + 100)).toBeCloseTo(ms(0.3), 6)
    // A seek to just before the second screen, published 100 ms into the first sleep.
    expect(nextWake(state({ position: 9.9, at: T0 + 100 }), timed.nextChange, true, T0 + 100)).toBeCloseTo(ms(0.1), 6)
    // A republish 10 ms behind what the first predicted moves the wake by as much.
    expect(nextWake(state({ position: 2.29, at: T0 + 100 }), timed.nextChange, true, T0 + 100)).toBeCloseTo(ms(0.31), 6)
    // And back to a word already passed: its next word again.
    expect(nextWake(state({ position: 2.1, at: T0 + 100 }), timed.nextChange, true, T0 + 100)).toBeCloseTo(ms(0.5), 6)
  })
})
