// The order of service outside the program: the small JSON file a person downloads and
// opens again, the short link that carries the same list to another copy of the program
// or the website, and the list as kept in local storage. Everything that comes from
// outside is checked here against the hymnal before it reaches a kept service: a file or
// link that is not one, is too big or too deep, names a hymn or a stanza that does not
// exist, or carries a key that would reach an object's prototype is refused with a
// Spanish message, and nothing already kept changes.

import type { Hymn } from '../hymns'
import type { Service, ServiceItem } from './serviceOrder'
import { DEFAULT_TRACK_KIND, TRACK_KINDS, isTrackKind, kindAvailable, type TrackKind } from '../trackKinds'
import { parseStoredArray } from '../storage'

/** The marker that tells a service file from any other JSON. */
export const SERVICE_FILE_FORMAT = 'cantorio-culto'
/** The version this program writes; newer files are read, their new fields kept. */
export const SERVICE_FILE_VERSION = 1

/** Limits on what is read: far above any real service, far below what could hurt. */
export const SERVICE_LIMITS = {
  fileChars: 256 * 1024,
  linkChars: 8000,
  depth: 12,
  items: 200,
  titleChars: 200,
  noteChars: 1000,
} as const

/** Keys that would reach an object's prototype when copied. */
const FORBIDDEN_KEYS = new Set(['__proto__', 'constructor', 'prototype'])

const KNOWN_TOP = new Set(['format', 'version', 'title', 'date', 'items'])
const KNOWN_ITEM = new Set(['number', 'mode', 'stanzas', 'note'])

const DATE_FORM = /^\d{4}-\d{2}-\d{2}$/

/** A service read from outside: everything but the identity the program gives it. */
export type ServiceDraft = Pick<Service, 'title' | 'date' | 'items' | 'extra'>

export type ServiceReadResult = { ok: true, service: ServiceDraft } | { ok: false, message: string }

class Refusal extends Error {}
const refuse = (message: string): never => {
  throw new Refusal(message)
}

const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  v !== null && typeof v === 'object' && !Array.isArray(v)

// ---------------------------------------------------------------------------------------
// The hymnal's side: which stanzas a hymn has

/** The stanza numbers of a hymn, ascending: its verses other than the refrain (0) that have text. */
export function stanzasOf(hymn: Pick<Hymn, 'verses'>): number[] {
  const numbers = (hymn.verses ?? []).filter((v) => v.number > 0 && (v.contents?.length ?? 0) > 0).map((v) => v.number)
  return [...new Set(numbers)].sort((a, b) => a - b)
}

/** The hymn has a refrain (verse 0 with text). */
export function hasRefrain(hymn: Pick<Hymn, 'verses'>): boolean {
  return (hymn.verses ?? []).some((v) => v.number === 0 && (v.contents?.length ?? 0) > 0)
}

/** A new row's unique key within its service. */
export function newItemKey(): string {
  return Math.random().toString(36).slice(2, 10) + Date.now().toString(36).slice(-4)
}

// ---------------------------------------------------------------------------------------
// Reading

/**
 * The deepest nesting of arrays and objects in a JSON text, counted before parsing, so a
 * text of a million brackets is refused without building anything.
 */
export function jsonDepth(text: string): number {
  let depth = 0
  let max = 0
  let inString = false
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i)
    if (inString) {
      if (c === 92) i++ // backslash: the next character is escaped
      else if (c === 34) inString = false
    } else if (c === 34) {
      inString = true
    } else if (c === 91 || c === 123) {
      if (++depth > max) max = depth
    } else if (c === 93 || c === 125) {
      depth--
    }
  }
  return max
}

/** Refuses any key that could reach a prototype, anywhere in the value. */
function checkKeys(value: unknown, depth = 0): void {
  if (depth > SERVICE_LIMITS.depth) refuse('El archivo está anidado demasiado hondo para ser un orden del culto.')
  if (Array.isArray(value)) {
    for (const v of value) checkKeys(v, depth + 1)
  } else if (isPlainObject(value)) {
    for (const key of Object.keys(value)) {
      if (FORBIDDEN_KEYS.has(key)) refuse(`El archivo contiene un campo no permitido («${key}»).`)
      checkKeys(value[key], depth + 1)
    }
  }
}

/** Fields of `source` not in `known`, copied as own data (never through a prototype). */
function unknownFields(source: Record<string, unknown>, known: ReadonlySet<string>): Record<string, unknown> | undefined {
  const entries = Object.entries(source).filter(([k]) => !known.has(k))
  return entries.length ? Object.fromEntries(entries) : undefined
}

function readItem(raw: unknown, position: number, hymns: readonly Hymn[]): ServiceItem {
  const where = `el elemento ${position} de la lista`
  if (!isPlainObject(raw)) refuse(`El archivo está dañado: ${where} no es un himno.`)
  const item = raw as Record<string, unknown>
  const number = item.number
  if (typeof number !== 'number' || !Number.isInteger(number)) refuse(`El archivo está dañado: ${where} no tiene un número de himno.`)
  const hymn = hymns.find((h) => h.number === number)
  if (!hymn) refuse(`El himno ${number} no existe en el himnario.`)

  let mode: TrackKind = DEFAULT_TRACK_KIND
  if (item.mode !== undefined) {
    if (!isTrackKind(item.mode)) refuse(`El modo de audio del himno ${number} no es válido.`)
    if (!kindAvailable(item.mode as TrackKind, hymn!)) refuse(`El himno ${number} no tiene pista ${item.mode}.`)
    mode = item.mode as TrackKind
  }

  let stanzas: number[] | null = null
  if (item.stanzas !== undefined && item.stanzas !== null) {
    if (!Array.isArray(item.stanzas) || item.stanzas.some((s) => typeof s !== 'number' || !Number.isInteger(s))) {
      refuse(`El archivo está dañado: las estrofas del himno ${number} no son números.`)
    }
    const own = stanzasOf(hymn!)
    if (own.length === 0) refuse(`El himno ${number} no tiene estrofas que elegir: es solo coro.`)
    const chosen = [...new Set(item.stanzas as number[])].sort((a, b) => a - b)
    const missing = chosen.find((s) => !own.includes(s))
    if (missing !== undefined) refuse(`El himno ${number} no tiene la estrofa ${missing}.`)
    if (chosen.length === 0) refuse(`El himno ${number} no tiene ninguna estrofa elegida.`)
    stanzas = chosen.length === own.length ? null : chosen
  }

  let note = ''
  if (item.note !== undefined) {
    if (typeof item.note !== 'string') refuse(`El archivo está dañado: la nota del himno ${number} no es un texto.`)
    if ((item.note as string).length > SERVICE_LIMITS.noteChars) refuse(`La nota del himno ${number} es demasiado larga.`)
    note = item.note as string
  }

  const extra = unknownFields(item, KNOWN_ITEM)
  return { key: newItemKey(), number: number as number, mode, stanzas, note, ...(extra ? { extra } : {}) }
}

/** A parsed service document checked against the hymnal; throws a Refusal. */
function readDocument(doc: unknown, hymns: readonly Hymn[]): ServiceDraft {
  checkKeys(doc)
  if (!isPlainObject(doc) || doc.format !== SERVICE_FILE_FORMAT) refuse('Este archivo no es un orden del culto del Cantorio.')
  const d = doc as Record<string, unknown>
  if (typeof d.version !== 'number' || !Number.isInteger(d.version) || d.version < 1) {
    refuse('El archivo está dañado: falta la versión del orden del culto.')
  }
  const title = d.title ?? ''
  if (typeof title !== 'string') refuse('El archivo está dañado: el título no es un texto.')
  if ((title as string).length > SERVICE_LIMITS.titleChars) refuse('El título del culto es demasiado largo.')
  const date = d.date ?? ''
  if (typeof date !== 'string' || (date !== '' && !DATE_FORM.test(date))) refuse('El archivo está dañado: la fecha no es válida.')
  if (!Array.isArray(d.items)) refuse('El archivo está dañado: no trae la lista de himnos.')
  const rawItems = d.items as unknown[]
  if (rawItems.length > SERVICE_LIMITS.items) refuse(`El orden del culto tiene demasiados himnos (más de ${SERVICE_LIMITS.items}).`)
  if (hymns.length === 0) refuse('El himnario aún no se ha cargado. Inténtelo de nuevo en un momento.')
  const items = rawItems.map((raw, i) => readItem(raw, i + 1, hymns))
  const extra = unknownFields(d, KNOWN_TOP)
  return { title: title as string, date: date as string, items, ...(extra ? { extra } : {}) }
}

function guard(read: () => ServiceDraft): ServiceReadResult {
  try {
    return { ok: true, service: read() }
  } catch (e) {
    if (e instanceof Refusal) return { ok: false, message: e.message }
    // A parser or engine failure on hostile input (for instance a stack overflow).
    return { ok: false, message: 'Este archivo no es un orden del culto del Cantorio.' }
  }
}

function parseJson(text: string, notJson: string): unknown {
  if (jsonDepth(text) > SERVICE_LIMITS.depth) refuse('El archivo está anidado demasiado hondo para ser un orden del culto.')
  try {
    return JSON.parse(text)
  } catch {
    return refuse(notJson)
  }
}

/** A service file's text, checked against the hymnal. */
export function readServiceFile(text: unknown, hymns: readonly Hymn[]): ServiceReadResult {
  return guard(() => {
    if (typeof text !== 'string') refuse('Este archivo no es un orden del culto del Cantorio.')
    const body = (text as string).replace(/^\uFEFF/, '')
    if (body.length > SERVICE_LIMITS.fileChars) refuse('El archivo es demasiado grande para ser un orden del culto.')
    return readDocument(parseJson(body, 'Este archivo no es un orden del culto del Cantorio (no es JSON válido).'), hymns)
  })
}

// ---------------------------------------------------------------------------------------
// Writing

/** The file's JSON document: known fields first, then whatever a newer version added. */
export function serviceDocument(service: ServiceDraft): Record<string, unknown> {
  return {
    format: SERVICE_FILE_FORMAT,
    version: SERVICE_FILE_VERSION,
    title: service.title,
    date: service.date,
    items: service.items.map((item) => ({
      number: item.number,
      mode: item.mode,
      stanzas: item.stanzas,
      note: item.note,
      ...unknownFields(item.extra ?? {}, KNOWN_ITEM),
    })),
    ...unknownFields(service.extra ?? {}, KNOWN_TOP),
  }
}

export function writeServiceFile(service: ServiceDraft): string {
  return JSON.stringify(serviceDocument(service), null, 2) + '\n'
}

/** The download's file name: "culto-<date>.json", or "culto.json" without a date. */
export function serviceFileName(service: Pick<Service, 'date'>): string {
  return DATE_FORM.test(service.date) ? `culto-${service.date}.json` : 'culto.json'
}

// ---------------------------------------------------------------------------------------
// The short link: /culto#importar=<base64url of a compact JSON array>
//
// [version, title, date, [number, stanzas, mode, note], ...] where stanzas is a string of
// digits ("124") or 0 for the whole hymn, mode the first letter of the kind, and trailing
// defaults are left out: a list of numbers stays a few dozen characters. A fragment never
// reaches a server.

export const LINK_PARAM = 'importar'
const MODE_LETTER: Record<TrackKind, string> = Object.fromEntries(TRACK_KINDS.map((k) => [k, k[0]!])) as Record<TrackKind, string>

function toBase64Url(text: string): string {
  const bytes = new TextEncoder().encode(text)
  let binary = ''
  for (const b of bytes) binary += String.fromCharCode(b)
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')
}

function fromBase64Url(code: string): string {
  if (!/^[A-Za-z0-9_-]*$/.test(code)) refuse('El enlace está dañado: no es un orden del culto.')
  let binary: string
  try {
    binary = atob(code.replace(/-/g, '+').replace(/_/g, '/') + '==='.slice((code.length + 3) % 4))
  } catch {
    return refuse('El enlace está dañado: no es un orden del culto.')
  }
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0))
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes)
  } catch {
    return refuse('El enlace está dañado: no es un orden del culto.')
  }
}

/** The link's code for a service (what follows "#importar="). */
export function encodeServiceLink(service: ServiceDraft): string {
  const items = service.items.map((item) => {
    const row: (number | string)[] = [item.number, item.stanzas ? item.stanzas.join(item.stanzas.some((s) => s > 9) ? '.' : '') : 0, MODE_LETTER[item.mode], item.note]
    // Trailing defaults are left out: no note, then the default mode, then the whole hymn.
    if (row[3] === '') {
      row.pop()
      if (row[2] === MODE_LETTER[DEFAULT_TRACK_KIND]) {
        row.pop()
        if (row[1] === 0) row.pop()
      }
    }
    return row
  })
  return toBase64Url(JSON.stringify([SERVICE_FILE_VERSION, service.title, service.date, ...items]))
}

/** The whole link: `<origin>/culto#importar=<code>`. */
export function serviceLink(origin: string, service: ServiceDraft): string {
  return `${origin.replace(/\/+$/, '')}/culto#${LINK_PARAM}=${encodeServiceLink(service)}`
}

/** The code carried by a link, a fragment ("#importar=…") or the bare code; null when there is none. */
export function linkCodeOf(text: string): string | null {
  const hash = text.includes('#') ? text.slice(text.indexOf('#') + 1) : text
  const params = new URLSearchParams(hash)
  return params.get(LINK_PARAM)
}

function linkStanzas(value: unknown): number[] | null {
  if (value === 0 || value === undefined || value === '') return null
  if (typeof value !== 'string' || !/^\d+(?:\.\d+)*$/.test(value)) return refuse('El enlace está dañado: no es un orden del culto.')
  return (value.includes('.') ? value.split('.') : [...value]).map(Number)
}

/** A link's code, checked against the hymnal as a file is. */
export function readServiceLink(code: string | null, hymns: readonly Hymn[]): ServiceReadResult {
  return guard(() => {
    if (code == null || code === '') refuse('El enlace no trae ningún orden del culto.')
    if (code!.length > SERVICE_LIMITS.linkChars) refuse('El enlace es demasiado largo para ser un orden del culto.')
    const text = fromBase64Url(code!)
    const doc = parseJson(text, 'El enlace está dañado: no es un orden del culto.')
    if (!Array.isArray(doc) || doc.length < 3 || typeof doc[0] !== 'number') refuse('El enlace está dañado: no es un orden del culto.')
    const [version, title, date, ...rows] = doc as unknown[]
    const items = rows.map((row) => {
      if (!Array.isArray(row)) return refuse('El enlace está dañado: no es un orden del culto.')
      const [number, stanzas, letter, note] = row as unknown[]
      const mode = letter === undefined ? undefined : TRACK_KINDS.find((k) => MODE_LETTER[k] === letter) ?? String(letter)
      return { number, stanzas: linkStanzas(stanzas), mode, note }
    })
    return readDocument({ format: SERVICE_FILE_FORMAT, version, title, date, items }, hymns)
  })
}

// ---------------------------------------------------------------------------------------
// Local storage: the kept services as one JSON array

function storedItem(raw: unknown): ServiceItem | null {
  if (!isPlainObject(raw)) return null
  const { key, number, mode, stanzas, note, extra } = raw
  if (typeof number !== 'number' || !Number.isInteger(number)) return null
  const validStanzas = Array.isArray(stanzas) && stanzas.length > 0 && stanzas.every((s) => Number.isInteger(s)) ? (stanzas as number[]) : null
  return {
    key: typeof key === 'string' && key !== '' ? key : newItemKey(),
    number,
    mode: isTrackKind(mode) ? mode : DEFAULT_TRACK_KIND,
    stanzas: validStanzas,
    note: typeof note === 'string' ? note : '',
    ...(isPlainObject(extra) ? { extra } : {}),
  }
}

/**
 * The kept services from their stored text: entries that are not services are dropped,
 * damaged fields take their defaults; hymns are not looked up (the catalogue may not be
 * loaded yet), so a kept list is never lost to a slow start.
 */
export function parseStoredServices(text: string | null): Service[] {
  const parsed = parseStoredArray(text)
  const seen = new Set<string>()
  const out: Service[] = []
  for (const raw of parsed) {
    if (!isPlainObject(raw) || typeof raw.id !== 'string' || raw.id === '' || seen.has(raw.id)) continue
    try {
      checkKeys(raw)
    } catch {
      continue
    }
    seen.add(raw.id)
    const items = Array.isArray(raw.items) ? raw.items.map(storedItem).filter((i): i is ServiceItem => i !== null) : []
    const keys = new Set<string>()
    for (const item of items) {
      if (keys.has(item.key)) item.key = newItemKey()
      keys.add(item.key)
    }
    out.push({
      id: raw.id,
      title: typeof raw.title === 'string' ? raw.title : '',
      date: typeof raw.date === 'string' && DATE_FORM.test(raw.date) ? raw.date : '',
      items,
      updatedAt: typeof raw.updatedAt === 'number' && Number.isFinite(raw.updatedAt) ? raw.updatedAt : 0,
      ...(isPlainObject(raw.extra) ? { extra: raw.extra } : {}),
    })
  }
  return out
}
