import { describe, expect, test } from 'vitest'
import {
  audienceScreen, hasDrifted, neutralState, parseProjectionMessage, parseProjectionState, positionAt,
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
