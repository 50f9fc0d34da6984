// What the operator's preview of the projection shows: the screen the audience sees now and
// the one that comes next, each with its stanza ("Estrofa 2 de 4"), for a single hymn that
// follows its recording and for a service's list of screens. Pure, so both presenters and
// their tests share one reading.

import type { Hymn, SequenceEntry } from '../hymns'
import { screenText, verseLabel } from '../player/lyricFollower'
import type { ServiceScreen } from '../service/servicePlan'

type PreviewedHymn = Pick<Hymn, 'number' | 'title' | 'verses' | 'sequence'>

export interface PreviewScreen {
  /** The screen's text as stored; null: the hymn's title screen. */
  text: string | null
  /** "25 · Título del himno". */
  title: string
  /** Where the screen stands in its hymn: "Estrofa 2 de 4", "Coro"; empty on the title screen. */
  stanza: string
}

export interface PreviewModel {
  /** What the audience sees; null: no hymn, the neutral screen. */
  current: PreviewScreen | null
  /** What comes next; null: nothing more here, and `end` says so. */
  next: PreviewScreen | null
  end: string
}

const END_OF_HYMN = 'Fin del himno'
const END_OF_SERVICE = 'Fin del culto'

/** The verse label ("Estrofa 2 de 4", "Coro") of a sequence entry's verse; empty when there is none. */
export function verseLabelOf(hymn: Pick<Hymn, 'verses'>, entry: SequenceEntry | undefined): string {
  const verse = entry ? (hymn.verses ?? []).find((v) => v.id === entry.verseId) : undefined
  return verse ? verseLabel(hymn, verse) : ''
}

const titleOf = (hymn: PreviewedHymn) => `${hymn.number} · ${hymn.title}`
const sequenceOf = (hymn: PreviewedHymn): SequenceEntry[] => (Array.isArray(hymn.sequence) ? hymn.sequence : [])

function entryScreen(hymn: PreviewedHymn, entry: SequenceEntry | undefined): PreviewScreen | null {
  const text = screenText(hymn, entry)
  return text === null ? null : { text, title: titleOf(hymn), stanza: verseLabelOf(hymn, entry) }
}

const titleScreen = (hymn: PreviewedHymn): PreviewScreen => ({ text: null, title: titleOf(hymn), stanza: '' })

/** A single hymn whose first `started` sequence entries have begun (none: its title screen). */
export function hymnPreview(hymn: PreviewedHymn, started: number): PreviewModel {
  const seq = sequenceOf(hymn)
  return {
    current: started > 0 ? entryScreen(hymn, seq[started - 1]) ?? titleScreen(hymn) : titleScreen(hymn),
    next: entryScreen(hymn, seq[started]),
    end: END_OF_HYMN,
  }
}

/** One screen of a service: its hymn's title screen or one of its sung entries. */
function serviceScreen(screen: ServiceScreen | undefined, hymns: readonly (PreviewedHymn | null)[]): PreviewScreen | null {
  const hymn = screen ? hymns[screen.item] : null
  if (!screen || !hymn) return null
  return screen.kind === 'title' ? titleScreen(hymn) : entryScreen(hymn, sequenceOf(hymn)[screen.entry]) ?? titleScreen(hymn)
}

/**
 * A service standing on screen `position` of its screens (`finished`: past its last hymn):
 * the next screen is the next one of the service (a skipped stanza never is; after a hymn's
 * last screen, the next hymn's title).
 */
export function servicePreview(screens: readonly ServiceScreen[], hymns: readonly (PreviewedHymn | null)[], position: number, finished: boolean): PreviewModel {
  if (finished) return { current: null, next: null, end: END_OF_SERVICE }
  return {
    current: serviceScreen(screens[position], hymns),
    next: serviceScreen(screens[position + 1], hymns),
    end: END_OF_SERVICE,
  }
}
