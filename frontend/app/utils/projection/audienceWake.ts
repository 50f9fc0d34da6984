// When the audience's page must next draw frame by frame: the follower knows the display
// time of its next change, the state how fast that time runs on the operator's clock. The
// page sleeps on a timer until shortly before the change, then draws on every display frame
// until it has been drawn, so the change still lands on the frame whose time first reaches it.

import type { ProjectionState } from './projection'
import { positionAt } from './projection'

/**
 * How long before a change the page starts drawing frame by frame (ms), about six display
 * frames: a timer fires late on a busy computer, and with a lead of two and a half frames a
 * change in nine came a frame late there. Still a few frames per change, not sixty a second.
 */
export const WAKE_LEAD_MS = 100

type TimedState = Pick<ProjectionState, 'position' | 'at' | 'playing' | 'duration'>

/**
 * Milliseconds from `nowMs` (the operator's clock) until the page must draw frame by frame
 * again: 0 when it must now, null when nothing will change until a new state comes (paused,
 * another screen shown, or past the last change the recording reaches).
 */
export function nextWake(state: TimedState, nextChange: (t: number) => number, shown: boolean, nowMs: number): number | null {
  if (!shown || !state.playing) return null
  const t = positionAt(state, nowMs)
  const change = nextChange(t)
  if (!Number.isFinite(change)) return null
  // The position stops at the recording's end: a change after it is never reached.
  if (state.duration > 0 && change > state.duration) return null
  // A position published for a moment still to come stands until then.
  const held = Math.max(0, state.at - nowMs)
  const wait = held + (change - t) * 1000 - WAKE_LEAD_MS
  return wait > 0 ? wait : 0
}
