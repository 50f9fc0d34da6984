import { TRACK_KINDS, type TrackKind } from './hymns'

export const MODE_STORAGE_KEY = 'cantorio-modo'

/** Only the exact words are valid: no other capitals, no surrounding blanks. */
export function isTrackKind(value: unknown): value is TrackKind {
  return typeof value === 'string' && (TRACK_KINDS as readonly string[]).includes(value)
}

/**
 * The mode after `current` in the cycle cantado → instrumental → acapella, or only the
 * first two when acapella is left out; a mode outside the cycle moves to cantado.
 */
export function nextMode(current: TrackKind, withAcapella = true): TrackKind {
  const cycle = withAcapella ? TRACK_KINDS : TRACK_KINDS.slice(0, 2)
  const at = cycle.indexOf(current)
  return at < 0 ? cycle[0]! : cycle[(at + 1) % cycle.length]!
}
