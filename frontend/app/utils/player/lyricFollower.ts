// Follows a hymn's lyrics through its recording, display frame by display frame: the
// screen shown at a time, its word view and the screen after it, by the presenter's rules
// (utils/player/lyricSync). The screen, its cues and their lines are worked out only when the
// screen changes and the word items only when the sung word changes, so a frame costs two
// short searches; an unchanged frame is the same object, so a view redraws only on change.
// It also tells when the frame will next change, so a page may sleep until shortly before.

import type { Cue } from './parseSrt'
import { splitLines, type Hymn, type SequenceEntry } from '../hymns'
import {
  alignedLines, countStarted, cueWordsAt, findCurrentCue, lyricDensity, slideAt, spreadIndex, spreadWordsAt, windowCues,
  type CurrentSlide, type LyricDensity, type WordView,
} from './lyricSync'

export interface LyricFrame {
  /** The current screen; null before the first timestamp or without a sequence. */
  slide: CurrentSlide | null
  words: WordView
  density: LyricDensity
  /** Stored text of the screen that follows (the first one before it starts); null when none follows. */
  next: string | null
}

type FollowedHymn = Pick<Hymn, 'sequence' | 'verses'>

/** Stored text of a sequence entry's screen, or null when its verse is unknown. */
export function screenText(hymn: FollowedHymn, entry: SequenceEntry | undefined): string | null {
  if (!entry) return null
  const verse = (hymn.verses ?? []).find((v) => v.id === entry.verseId)
  if (!verse) return null
  return (verse.contents ?? []).find((c) => c.id === entry.verseContentId)?.content ?? ''
}

const wordCount = (content: string) => splitLines(content).reduce((n, line) => n + line.length, 0)

/** A follower of one hymn, its cues (none: words spread evenly) and its recording's duration. */
export function createLyricFollower(hymn: FollowedHymn | null | undefined, cues: readonly Cue[] | null | undefined, duration: number) {
  const sequence = hymn && Array.isArray(hymn.sequence) ? hymn.sequence : []
  let started = -1
  let slide: CurrentSlide | null = null
  let next: string | null = null
  let inWindow: Cue[] = []
  let lines: number[] = []
  let count = 0
  let current = -2
  let frame: LyricFrame = { slide: null, words: [], density: lyricDensity(''), next: null }

  function at(t: number): LyricFrame {
    const m = countStarted(sequence, t)
    if (m !== started) {
      started = m
      slide = m > 0 && hymn ? slideAt(hymn, m, duration) : null
      next = hymn ? screenText(hymn, sequence[m]) : null
      inWindow = slide && cues?.length ? windowCues(cues, slide.sequence) : []
      lines = slide && inWindow.length ? alignedLines(inWindow, slide.content) : []
      count = slide ? wordCount(slide.content) : 0
      current = -2
      frame = { slide, words: [], density: lyricDensity(slide?.content ?? ''), next }
    }
    if (!slide) return frame
    const word = inWindow.length
      ? findCurrentCue(inWindow, t)
      : spreadIndex(count, t - slide.sequence.start, slide.duration)
    if (word !== current) {
      current = word
      const words = inWindow.length
        ? cueWordsAt(inWindow, lines, word)
        : count ? spreadWordsAt(slide.content, word) : []
      frame = { ...frame, words }
    }
    return frame
  }

  /**
   * The display time of the first change after `t`: the frame drawn at any time before it
   * equals the one at `t` (at a cue's end the change comes just after it). Infinity when
   * nothing changes any more. A screen change, a sung word's start, the end of a word that
   * shares its start with the next one, or the next word at an even pace.
   */
  function nextChange(t: number): number {
    at(t)
    let soonest = sequence[started]?.timestamp ?? Number.POSITIVE_INFINITY
    if (!slide) return soonest
    if (inWindow.length) {
      let groupStart = Number.NEGATIVE_INFINITY
      for (const cue of inWindow) {
        const start = cue.times.start
        if (start > t) soonest = Math.min(soonest, start)
        else if (start > groupStart) groupStart = start
      }
      // Several words begun at once: the first still running is sung until it ends.
      const sung = inWindow[current]
      if (sung && sung.times.start === groupStart && sung.times.end >= t && inWindow.some((c, i) => i > current && c.times.start === groupStart)) {
        soonest = Math.min(soonest, sung.times.end)
      }
    } else if (count && slide.duration > 0 && current >= 0 && current < count) {
      soonest = Math.min(soonest, slide.sequence.start + ((current + 1) * slide.duration) / count)
    }
    return soonest
  }

  return Object.assign(at, { nextChange })
}

export type LyricFollower = ReturnType<typeof createLyricFollower>

/**
 * What the musicians call a screen's verse: "Coro" for the refrain (the verse numbered 0),
 * else "Estrofa 2 de 4", counted over the hymn's numbered verses.
 */
export function verseLabel(hymn: Pick<Hymn, 'verses'>, verse: Pick<Hymn['verses'][number], 'number'>): string {
  if (verse.number === 0) return 'Coro'
  const total = (hymn.verses ?? []).filter((v) => v.number > 0).length
  return `Estrofa ${verse.number} de ${total}`
}
