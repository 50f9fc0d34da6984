import { describe, expect, test } from 'vitest'
import {
  audienceScreen, createDriftWatch, hasDrifted, neutralState, parseProjectionMessage, parseProjectionState, positionAt,
  type ProjectionState,
} from '~/utils/projection/projection'

const T0 = 1_800_000_000_000
const state = (over: Partial<ProjectionState> = {}): ProjectionState => ({
  hymn: 538, lyrics: '538', position: 10, at: T0, playing: true, duration: 120, black: false, showLyrics: true, colorMode: 'dark', ...over,
})

describe('positionAt', () => {
  test.each([
    ['playing runs on at real speed', state(), T0 + 2500, 12.5],
    ['playing, at the moment it was read', state(), T0, 10],
    ['paused stays where it was', state({ playing: false }), T0 + 60_000, 10],
    ['never past the end of the recording', state({ position: 118 }), T0 + 5000, 120],
    ['an unknown duration does not stop it', state({ duration: 0, position: 118 }), T0 + 5000, 123],
    ['a clock that reads earlier than the state counts no time', state(), T0 - 4000, 10],
    ['never below the start', state({ position: 0, playing: false }), T0, 0],
  ])('%s', (_, s, now, expected) => {
    expect(positionAt(s, now)).toBeCloseTo(expected, 9)
  })
})

describe('hasDrifted', () => {
  test.each([
    ['the position the state predicts', state(), T0 + 1000, 11, false],
    ['a frame of jitter', state(), T0 + 1000, 11.017, false],
    ['a seek forward', state(), T0 + 1000, 40, true],
    ['a seek back while paused', state({ playing: false }), T0 + 1000, 3, true],
    ['a stall: the recording stood still while the state ran on', state(), T0 + 1000, 10, true],
  ])('%s', (_, s, now, t, expected) => {
    expect(hasDrifted(s, t, now)).toBe(expected)
  })
})

describe('createDriftWatch', () => {
  const FRAME_MS = 1000 / 60
  /**
   * Plays `seconds` of display frames through one watch: `clock(ms)` is the player's
   * position that many ms after the first state; a state the watch asks for is published
   * there and then. Returns the moments (ms) of the republished states.
   */
  function play(clock: (ms: number) => number, seconds: number, first: Partial<ProjectionState> = {}) {
    const drifted = createDriftWatch()
    let published = state({ position: clock(0), ...first })
    const republished: number[] = []
    for (let ms = FRAME_MS; ms <= seconds * 1000; ms += FRAME_MS) {
      const t = clock(ms)
      if (drifted(published, t, T0 + ms)) {
        republished.push(Math.round(ms))
        published = { ...published, position: t, at: T0 + ms }
      }
    }
    return { republished, last: published }
  }

  test('a clock that starts late after a seek is published again once it runs, within a few frames', () => {
    // The element's clock starts 20 ms after the seek it was published at.
    const { republished, last } = play((ms) => 10 + Math.max(0, ms - 20) / 1000, 5)
    expect(republished).toHaveLength(1)
    expect(republished[0]).toBeLessThanOrEqual(100)
    expect(Math.abs(positionAt(last, T0 + 5000) - (10 + 4.98))).toBeLessThan(0.004)
  })

  test.each([
    ['on time, to the frame', (ms: number) => 10 + ms / 1000],
    ['a few ms of jitter on every frame', (ms: number) => 10 + ms / 1000 + 0.003 * Math.sin(ms * 7.1)],
    ['one frame a whole frame late, now and then', (ms: number) => 10 + ms / 1000 - (Math.round(ms / FRAME_MS) % 97 === 50 ? 0.017 : 0)],
  ])('%s: nothing more is published', (_, clock) => {
    expect(play(clock, 10).republished).toEqual([])
  })

  test('a clock that keeps drifting is published again at most four times a second', () => {
    const { republished } = play((ms) => 10 + (ms * 0.97) / 1000, 10)
    expect(republished.length).toBeGreaterThan(5)
    for (let i = 1; i < republished.length; i++) expect(republished[i]! - republished[i - 1]!).toBeGreaterThanOrEqual(249)
  })

  test('a seek goes out at once; paused, or held before a jump, a small move does not', () => {
    const seek = play((ms) => (ms < 500 ? 10 + ms / 1000 : 40 + ms / 1000), 1).republished
    expect(seek).toEqual([500])
    expect(play((ms) => 10 + ms / 100_000, 2, { playing: false }).republished).toEqual([])
  })
})

describe('parseProjectionMessage', () => {
  test.each([
    ['hello', { type: 'hello' }],
    ['audience', { type: 'audience' }],
    ['gone', { type: 'gone' }],
    ['close', { type: 'close' }],
    ['a key passed on from the audience window', { type: 'key', key: 'PageDown' }],
  ])('%s', (_, message) => {
    expect(parseProjectionMessage(message)).toEqual(message)
  })

  test('a state keeps exactly its known fields', () => {
    expect(parseProjectionMessage({ type: 'state', state: { ...state(), extra: 'x' } })).toEqual({ type: 'state', state: state() })
    expect(parseProjectionMessage({ type: 'state', state: neutralState('light') })).toEqual({ type: 'state', state: neutralState('light') })
    // The operator's lyrics as its address wrote the id, or none at all.
    for (const lyrics of ['007', null]) {
      expect(parseProjectionState(state({ lyrics }))).toEqual(state({ lyrics }))
    }
  })

  test.each([
    ['not an object', 'state'],
    ['null', null],
    ['an unknown type', { type: 'play' }],
    ['a state message without a state', { type: 'state' }],
    ['a key without its name', { type: 'key' }],
    ['a key that is no name', { type: 'key', key: 34 }],
    ['a key name too long to be one', { type: 'key', key: 'x'.repeat(17) }],
  ])('%s is refused', (_, data) => {
    expect(parseProjectionMessage(data)).toBeNull()
  })

  test.each([
    ['hymn 0', { hymn: 0 }],
    ['a hymn id as text', { hymn: '538' }],
    ['a fractional hymn id', { hymn: 5.5 }],
    ['lyrics missing', { lyrics: undefined }],
    ['a lyrics key as a number', { lyrics: 7 }],
    ['an empty lyrics key', { lyrics: '' }],
    ['a lyrics key longer than any route id', { lyrics: '1'.repeat(33) }],
    ['a missing position', { position: undefined }],
    ['a negative position', { position: -1 }],
    ['a position that is not a number', { position: Number.NaN }],
    ['an infinite time of reading', { at: Number.POSITIVE_INFINITY }],
    ['a negative duration', { duration: -3 }],
    ['playing as text', { playing: 'true' }],
    ['black missing', { black: undefined }],
    ['showLyrics as a number', { showLyrics: 1 }],
    ['an unknown colour mode', { colorMode: 'system' }],
  ])('a state with %s is refused', (_, over) => {
    expect(parseProjectionState({ ...state(), ...over })).toBeNull()
  })
})

describe('audienceScreen', () => {
  test.each([
    ['a known hymn', state(), true, 'hymn'],
    ['a hymn not loaded yet', state(), false, 'neutral'],
    ['no hymn', state({ hymn: null }), false, 'neutral'],
    ['black over a hymn', state({ black: true }), true, 'black'],
    ['black over the neutral screen', state({ hymn: null, black: true }), false, 'black'],
  ])('%s', (_, s, known, expected) => {
    expect(audienceScreen(s, known)).toBe(expected)
  })
})
