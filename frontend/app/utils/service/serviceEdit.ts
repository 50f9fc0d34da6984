// The edits a person makes to an order of service, as pure functions over its items, and
// how the page words a service's contents (stanzas, titles, dates): the page, the printed
// sheet and the tests share them.

import type { Service, ServiceItem } from './serviceOrder'
import { DEFAULT_TRACK_KIND, TRACK_KIND_TABLE } from '../trackKinds'

/** The items with the one at `from` moved to `to` (both clamped); the same array when nothing moves. */
export function movedItems(items: readonly ServiceItem[], from: number, to: number): ServiceItem[] {
  const last = items.length - 1
  const a = Math.max(0, Math.min(last, from))
  const b = Math.max(0, Math.min(last, to))
  const next = items.slice()
  if (a === b || items.length < 2) return next
  const [moved] = next.splice(a, 1)
  next.splice(b, 0, moved!)
  return next
}

/**
 * The chosen stanzas after ticking or unticking `stanza` among the hymn's `own` stanzas:
 * null (the whole hymn) once all are chosen; the last chosen stanza cannot be unticked.
 */
export function toggledStanzas(chosen: readonly number[] | null, stanza: number, own: readonly number[]): number[] | null {
  const current = chosen ?? own
  const next = current.includes(stanza) ? current.filter((s) => s !== stanza) : [...current, stanza]
  const valid = own.filter((s) => next.includes(s))
  if (valid.length === 0) return chosen ? [...chosen] : null
  return valid.length === own.length ? null : valid
}

/** "1, 2 y 4" */
export function listWords(numbers: readonly (number | string)[]): string {
  if (numbers.length <= 1) return numbers.join('')
  return `${numbers.slice(0, -1).join(', ')} y ${numbers[numbers.length - 1]}`
}

/** What is sung of a hymn, in words: "Estrofas 1, 2 y 4", "Todas las estrofas", "Solo coro". */
export function stanzasText(chosen: readonly number[] | null, own: readonly number[]): string {
  if (own.length === 0) return 'Solo coro'
  if (chosen == null || chosen.length === own.length) return own.length === 1 ? 'Estrofa única' : 'Todas las estrofas'
  return chosen.length === 1 ? `Estrofa ${chosen[0]}` : `Estrofas ${listWords(chosen)}`
}

/** A hymn's listening mode as a service's lists and sheet note it: its name ("Instrumental"), or nothing for the default (sung). */
export function modeNote(mode: string): string {
  if (mode === DEFAULT_TRACK_KIND) return ''
  return TRACK_KIND_TABLE.find((k) => k.kind === mode)?.label ?? mode
}

/** A service's name as lists show it. */
export function serviceName(service: Pick<Service, 'title'>): string {
  return service.title.trim() || 'Culto sin título'
}

/** "domingo, 20 de diciembre de 2026" for "2026-12-20"; empty for no date. */
export function serviceDateText(date: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date)
  if (!m) return ''
  const day = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]))
  return day.toLocaleDateString('es-ES', { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' })
}
