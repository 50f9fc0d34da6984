// The actions a paired remote sends, as the presenter carries them out: read from the
// shell's event, handed to the presenter's own handler for each (the same ones its keys
// and buttons call), and the time a "previous"/"next" screen step seeks to.

import type { SequenceEntry } from '../hymns'
import { countStarted } from './lyricSync'
import { isTrackKind, type TrackKind } from '../trackKinds'
import { isHymnNumber, type RemoteAction } from '../share/networkShare'

/** One handler per action; an action without its handler is not carried out. */
export interface RemoteActionHandlers {
  hymn?: (number: number) => void
  toggle?: () => void
  play?: () => void
  pause?: () => void
  previous?: () => void
  next?: () => void
  black?: () => void
  mode?: (mode: TrackKind) => void
}

const SIMPLE = ['toggle', 'play', 'pause', 'previous', 'next', 'black'] as const

/** An action as the shell forwards it (with its "device"); null for anything else. */
export function parseRemoteAction(value: unknown): RemoteAction | null {
  if (!value || typeof value !== 'object') return null
  const v = value as Record<string, unknown>
  if (v.action === 'hymn') {
    return isHymnNumber(v.number) ? { action: 'hymn', number: v.number } : null
  }
  if (v.action === 'mode') return isTrackKind(v.mode) ? { action: 'mode', mode: v.mode } : null
  const simple = SIMPLE.find((a) => a === v.action)
  return simple ? { action: simple } : null
}

/** Carries out one forwarded action; false when it is malformed or has no handler here. */
export function runRemoteAction(value: unknown, handlers: RemoteActionHandlers): boolean {
  const action = parseRemoteAction(value)
  if (!action) return false
  switch (action.action) {
    case 'hymn':
      if (!handlers.hymn) return false
      handlers.hymn(action.number)
      return true
    case 'mode':
      if (!handlers.mode) return false
      handlers.mode(action.mode)
      return true
    default: {
      const handler = handlers[action.action]
      if (!handler) return false
      handler()
      return true
    }
  }
}

/**
 * Where a screen step from display time `t` seeks: "next" to the start of the screen after
 * the current one (null after the last), "previous" to the start of the screen before it
 * (the beginning, before the second screen).
 */
export function screenStepTime(sequence: readonly SequenceEntry[], t: number, direction: 'previous' | 'next'): number | null {
  const started = countStarted(sequence, t)
  if (direction === 'next') return sequence[started]?.timestamp ?? null
  return started >= 2 ? sequence[started - 2]!.timestamp : 0
}
