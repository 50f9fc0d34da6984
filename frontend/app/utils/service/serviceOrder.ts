// The order of service as the program keeps it: a titled, dated list of hymns, each with
// its listening mode, the stanzas to sing and a note. Preparing, storing, sharing and
// presenting a service all speak these types; the rules that read and check them live
// beside it (the file and link format, the stanza plan).

import type { TrackKind } from '../trackKinds'

export interface ServiceItem {
  /** Stable within its service, so a reordered list keeps each row's identity. */
  key: string
  /** The hymn's number in the hymnal. */
  number: number
  mode: TrackKind
  /**
   * The stanza numbers to sing, ascending; `null` sings the hymn as its own sequence has
   * it. The refrain is never listed: it goes with each chosen stanza as the sequence has it.
   */
  stanzas: number[] | null
  note: string
  /** Fields a newer version wrote that this one does not know, kept as read. */
  extra?: Record<string, unknown>
}

export interface Service {
  id: string
  title: string
  /** The day of the service, `YYYY-MM-DD`, or empty. */
  date: string
  items: ServiceItem[]
  /** Milliseconds since the epoch of the last change. */
  updatedAt: number
  extra?: Record<string, unknown>
}

/** Every kept service, as one JSON array. */
export const SERVICES_STORAGE_KEY = 'cantorio-cultos'
/** The id of the service opened last; it opens by itself next time. */
export const CURRENT_SERVICE_STORAGE_KEY = 'cantorio-culto-actual'

/** Where a service is prepared, and where it (or a single hymn, by hand) is presented. */
export const SERVICE_ROUTE = '/culto'
export const SERVICE_PRESENT_ROUTE = '/culto/presentar'

/** Presenting a kept service: `/culto/presentar?culto=<id>`. */
export function servicePresentPath(id: string): string {
  return `${SERVICE_PRESENT_ROUTE}?culto=${encodeURIComponent(id)}`
}

/** A service of one hymn presented by hand, screen by screen, with the recording off. */
export function handPresentPath(number: number): string {
  return `${SERVICE_PRESENT_ROUTE}?himno=${number}&mano=1`
}
