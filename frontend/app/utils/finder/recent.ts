// Rules of the recent-hymns list: pure functions over plain arrays, so the store and the
// tests share them.

import { parseStoredArray } from '../storage'

export interface RecentEntry {
  id: number
  number: number
  title: string
  playedAt: number
}

export const RECENT_STORAGE_KEY = 'cantorio_recent_hymns_v1'
const RECENT_LIMIT = 30

const isNumber = (v: unknown): v is number => typeof v === 'number' && !Number.isNaN(v)

/** Stored text to list: entries with a numeric id, in stored order, at most 30; anything else: []. */
export function parseRecentList(text: string | null): RecentEntry[] {
  return parseStoredArray(text).filter((e): e is RecentEntry => e != null && typeof e === 'object' && isNumber((e as RecentEntry).id)).slice(0, RECENT_LIMIT)
}

/** The list after playing `hymn` at `now`: it moves to the front, the list keeps 30 entries. */
export function addRecentEntry(list: readonly RecentEntry[], hymn: { id: unknown, number: unknown, title: unknown }, now: number): RecentEntry[] | null {
  if (!isNumber(hymn?.id)) return null
  const entry: RecentEntry = { id: hymn.id, number: hymn.number as number, title: hymn.title as string, playedAt: now }
  return [entry, ...list.filter((e) => e.id !== hymn.id)].slice(0, RECENT_LIMIT)
}

const LOCALE = 'es-ES'
const two = { hour: '2-digit', minute: '2-digit' } as const

function sameLocalDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate()
}

/** "ahora", "hace 5 min", "hace 2 h", today's time, or day and month with the time. */
export function formatRelativeTime(t: number | null | undefined, now: number = Date.now()): string {
  if (t == null || t === 0 || Number.isNaN(t)) return ''
  const minutes = Math.floor((now - t) / 60000)
  if (minutes < 1) return 'ahora'
  if (minutes < 60) return `hace ${minutes} min`
  const hours = Math.floor(minutes / 60)
  if (hours < 24) return `hace ${hours} h`
  const date = new Date(t)
  const time = date.toLocaleTimeString(LOCALE, two)
  if (sameLocalDay(date, new Date(now))) return time
  return `${date.toLocaleDateString(LOCALE, { day: '2-digit', month: '2-digit' })} ${time}`
}

/** Full local date and time of a play, "es-ES": two-digit day and month, full year, hh:mm. */
export function formatPlayedAt(t: number | null | undefined): string {
  if (t == null || t === 0 || Number.isNaN(t)) return ''
  return new Date(t).toLocaleString(LOCALE, { day: '2-digit', month: '2-digit', year: 'numeric', ...two })
}
