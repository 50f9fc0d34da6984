// The projection's operator state: what the audience window shows, as the operator window
// publishes it, the messages the two windows exchange, and the recording's position at any
// moment computed from the state. One format for the website and the desktop program.

/** Name of the channel the two windows of one browser (or one desktop program) share. */
export const PROJECTION_CHANNEL = 'cantorio-proyeccion'

/** The audience page's route. */
export const AUDIENCE_PATH = '/proyeccion'

export type ProjectionColorMode = 'light' | 'dark'

export interface ProjectionState {
  /** Id of the hymn being presented; null: no hymn, the neutral screen. */
  hymn: number | null
  /**
   * The key the operator's timed lyrics were loaded under (its route id as written, e.g.
   * "007"); null when the operator has none and spreads the words evenly.
   */
  lyrics: string | null
  /** Position of the recording, in seconds, at the moment `at`. */
  position: number
  /** Wall-clock time (milliseconds since 1970) at which `position` was read. */
  at: number
  playing: boolean
  /** Duration of the recording in seconds; 0 while unknown. */
  duration: number
  /** The audience screen is blacked out. */
  black: boolean
  /** The presenter's word view ("Ver letra"); off shows the screen's stored text. */
  showLyrics: boolean
  colorMode: ProjectionColorMode
}

/**
 * What the windows say to each other:
 * - `state`: the operator's current state (operator → audience);
 * - `hello`: the operator asks whether an audience is open (sent when it starts);
 * - `audience`: an audience is open and wants the state (when it starts, or to a hello);
 * - `gone`: the audience page is going away;
 * - `close`: the operator asks the audience window to close itself;
 * - `key`: a key pressed in the audience window (a clicker's, when that window has the
 *   focus), passed on to the operator, who acts on it as on its own.
 */
export type ProjectionMessage =
  | { type: 'state', state: ProjectionState }
  | { type: 'hello' }
  | { type: 'audience' }
  | { type: 'gone' }
  | { type: 'close' }
  | { type: 'key', key: string }

/**
 * A position this far (seconds, three display frames) from what the last published state
 * predicts is published again at once: a seek, or a recording that stalls.
 */
const REPUBLISH_DRIFT_S = 0.05

/**
 * A smaller gap (a quarter of a display frame and more) that lasts this many frames in a
 * row is published again too, at most once per interval: a recording's clock starts a
 * moment after its playing flag or its seek (measured: about 20 ms in Chromium), and an
 * audience that ran on from the earlier moment lit each word a frame before the presenter.
 * A single frame's jitter of the element's clock is not a drift.
 */
const FINE_DRIFT_S = 0.004
const FINE_DRIFT_FRAMES = 3
const FINE_REPUBLISH_MS = 250

export function neutralState(colorMode: ProjectionColorMode = 'dark'): ProjectionState {
  return { hymn: null, lyrics: null, position: 0, at: 0, playing: false, duration: 0, black: false, showLyrics: true, colorMode }
}

const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)

/** A lyrics key is a route id: short, one path segment at most once encoded. */
const LYRICS_KEY_MAX = 32

/** A state as received, checked field by field; null when any field is missing or wrong. */
export function parseProjectionState(value: unknown): ProjectionState | null {
  if (!value || typeof value !== 'object') return null
  const s = value as Record<string, unknown>
  const hymn = s.hymn === null ? null : s.hymn
  if (hymn !== null && !(Number.isInteger(hymn) && (hymn as number) > 0)) return null
  const lyrics = s.lyrics === null ? null : s.lyrics
  if (lyrics !== null && !(typeof lyrics === 'string' && lyrics !== '' && lyrics.length <= LYRICS_KEY_MAX)) return null
  if (!isFiniteNumber(s.position) || s.position < 0) return null
  if (!isFiniteNumber(s.at) || !isFiniteNumber(s.duration) || s.duration < 0) return null
  if (typeof s.playing !== 'boolean' || typeof s.black !== 'boolean' || typeof s.showLyrics !== 'boolean') return null
  if (s.colorMode !== 'light' && s.colorMode !== 'dark') return null
  return {
    hymn: hymn as number | null,
    lyrics: lyrics as string | null,
    position: s.position,
    at: s.at,
    playing: s.playing,
    duration: s.duration,
    black: s.black,
    showLyrics: s.showLyrics,
    colorMode: s.colorMode,
  }
}

const KEY_NAME_MAX = 16

/** A message as received from the channel; null for anything this program did not send. */
export function parseProjectionMessage(data: unknown): ProjectionMessage | null {
  if (!data || typeof data !== 'object') return null
  const type = (data as { type?: unknown }).type
  switch (type) {
    case 'state': {
      const state = parseProjectionState((data as { state?: unknown }).state)
      return state ? { type, state } : null
    }
    case 'key': {
      // A key's name (`KeyboardEvent.key`): short, printable.
      const key = (data as { key?: unknown }).key
      return typeof key === 'string' && key.length > 0 && key.length <= KEY_NAME_MAX ? { type, key } : null
    }
    case 'hello':
    case 'audience':
    case 'gone':
    case 'close':
      return { type }
    default:
      return null
  }
}

/**
 * The recording's position at wall-clock time `nowMs`: while playing it runs on from the
 * published position at real speed, never past the duration (when known); paused, it stays.
 * A clock that reads earlier than `at` counts as no time elapsed.
 */
export function positionAt(state: Pick<ProjectionState, 'position' | 'at' | 'playing' | 'duration'>, nowMs: number): number {
  let t = state.position
  if (state.playing && nowMs > state.at) t += (nowMs - state.at) / 1000
  if (state.duration > 0 && t > state.duration) t = state.duration
  return t > 0 ? t : 0
}

/** Whether the player's position `t` at `nowMs` has moved far from what `published` predicts (a seek, or a stall). */
export function hasDrifted(published: ProjectionState, t: number, nowMs: number): boolean {
  return Math.abs(positionAt(published, nowMs) - t) > REPUBLISH_DRIFT_S
}

/**
 * The operator's watch over its published position, fed the player's position on every
 * change (every display frame while playing): true when the state must go out again,
 * because the position moved far (`hasDrifted`), or, while playing, has stood a little off
 * for several frames in a row (at most once per `FINE_REPUBLISH_MS`).
 */
export function createDriftWatch() {
  let frames = 0
  let lastFine = -Infinity
  return function drifted(published: ProjectionState, t: number, nowMs: number): boolean {
    const gap = Math.abs(positionAt(published, nowMs) - t)
    if (gap > REPUBLISH_DRIFT_S) {
      frames = 0
      return true
    }
    // Paused (or held before a jump) the audience stands still on purpose.
    frames = published.playing && gap > FINE_DRIFT_S ? frames + 1 : 0
    if (frames < FINE_DRIFT_FRAMES || nowMs - lastFine < FINE_REPUBLISH_MS) return false
    frames = 0
    lastFine = nowMs
    return true
  }
}

export type AudienceScreen = 'black' | 'neutral' | 'hymn'

/** Which of its three screens the audience shows: black over everything, else the hymn when it is known, else the neutral screen. */
export function audienceScreen(state: Pick<ProjectionState, 'black' | 'hymn'>, hymnKnown: boolean): AudienceScreen {
  if (state.black) return 'black'
  return state.hymn !== null && hymnKnown ? 'hymn' : 'neutral'
}
