// A track-kind switch that may be asked for again before it lands, as when a person clicks
// Instr., Acapella and Cantado in quick succession. Each new source resets the media
// element (position 0, paused, its playing flag cleared by the load), so what a later
// switch of the same burst could read from the element is no longer the recording's own:
// the position and the playing state are taken once, at the first switch of a burst, and
// kept until the burst lands. The kind asked for last is the one that plays (the player
// loads only the current kind's source); the burst lands once, when that source is ready,
// and is dropped when the hymn changes or the recording fails.

/** What a switch carries across to the new source; both fields are the player's own state. */
export interface SwitchCarry {
  /** Where the recording was when the burst began (seconds); null when none is pending. */
  pendingSeek: number | null
  /** It was playing then. */
  resumeAfterSwitch: boolean
}

/** What the landing of a burst restores. */
export interface SwitchLanding {
  /** Seek here (already clamped to the new recording's duration when it is known); null: stay. */
  seek: number | null
  resume: boolean
}

/** A switch (or a move to another source of the same recording) is waiting for its source. */
export function switchPending(carry: SwitchCarry): boolean {
  return carry.pendingSeek !== null || carry.resumeAfterSwitch
}

/**
 * A switch is asked for at `position`, `playing` or not. The first of a burst records both;
 * the later ones leave them as they are.
 */
export function beginSwitch(carry: SwitchCarry, position: number, playing: boolean): void {
  if (switchPending(carry)) return
  carry.pendingSeek = position
  carry.resumeAfterSwitch = playing
}

/**
 * The new source is ready, with `duration` seconds when known (0 or less: unknown). Returns
 * what to restore and clears the carry.
 */
export function landSwitch(carry: SwitchCarry, duration: number): SwitchLanding {
  let seek = carry.pendingSeek
  if (seek !== null && duration > 0) seek = Math.min(seek, duration)
  const landing = { seek, resume: carry.resumeAfterSwitch }
  dropSwitch(carry)
  return landing
}

/** Abandons a pending switch (another hymn, a failed recording). */
export function dropSwitch(carry: SwitchCarry): void {
  carry.pendingSeek = null
  carry.resumeAfterSwitch = false
}
