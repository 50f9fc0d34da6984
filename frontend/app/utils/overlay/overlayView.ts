// What the live stream overlay shows at a moment, from what the audience follows (its
// screen, the hymn, the lyric frame at the program's clock) and the overlay's options:
// nothing, the hymn's title card, or the words of the screen being sung with the sung
// word marked. Pure, so each rule is tested without a page; the page only draws it.

import { splitLines, type Hymn } from '../hymns'
import { verseLabel, type LyricFrame } from '../player/lyricFollower'
import type { AudienceScreen, ProjectionState } from '../projection/projection'
import type { OverlayOptions } from './overlayOptions'

export interface OverlayWord {
  /** The word's cue id, as the presenter's word view numbers it; its place on the screen for stored text. */
  id: number
  text: string
  lit: boolean
}

export type OverlayContent =
  | { kind: 'none', key: 'none' }
  | { kind: 'title', key: string, number: number, title: string }
  | { kind: 'words', key: string, label: string | null, lines: OverlayWord[][] }

const NOTHING: OverlayContent = { kind: 'none', key: 'none' }

/** A recording stopped at its end: the hymn is over, its last words go. */
export function hymnEnded(state: Pick<ProjectionState, 'playing' | 'position' | 'duration'>): boolean {
  return !state.playing && state.duration > 0 && state.position >= state.duration - 0.05
}

function numbered(lines: string[][]): OverlayWord[][] {
  let id = 0
  return lines.map((line) => line.map((text) => ({ id: id++, text, lit: false })))
}

export function overlayContent(
  screen: AudienceScreen,
  hymn: Pick<Hymn, 'number' | 'title' | 'verses'> | null,
  frame: LyricFrame,
  state: Pick<ProjectionState, 'playing' | 'position' | 'duration' | 'showLyrics'>,
  options: Pick<OverlayOptions, 'titulo' | 'estrofa' | 'palabra'>,
): OverlayContent {
  // Black and the neutral screen show nothing: the camera's picture stays clear.
  if (screen !== 'hymn' || !hymn || hymnEnded(state)) return NOTHING
  const slide = frame.slide
  if (!slide) {
    return options.titulo ? { kind: 'title', key: `t${hymn.number}`, number: hymn.number, title: hymn.title } : NOTHING
  }
  // The presenter's word view off shows the screen's stored text: no word is lit there either.
  const lines = state.showLyrics
    ? frame.words.map((line) => line.map((w) => ({ id: w.id, text: w.text, lit: options.palabra && w.isCurrent })))
    : numbered(splitLines(slide.content))
  if (!lines.length) return NOTHING
  return {
    kind: 'words',
    key: `${hymn.number}:${slide.sequence.start}`,
    label: options.estrofa ? verseLabel(hymn, slide.verse) : null,
    lines,
  }
}
