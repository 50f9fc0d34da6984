// The live stream overlay's choices, carried in its address so that a streaming program's
// browser source keeps them with no login and no storage: one table of keys with their
// defaults and bounds, read strictly (a wrong value falls back to its default, never an
// error) and written back with only what differs from the defaults.

export type OverlayLayout = 'tercio' | 'completa'
export type OverlayPosition = 'abajo' | 'centro' | 'arriba'

export interface OverlayOptions {
  /** Lower third, or the whole frame. */
  disposicion: OverlayLayout
  /** The hymn's number and title before its first screen. */
  titulo: boolean
  /** "Estrofa 2 de 4" (or "Coro") above the words. */
  estrofa: boolean
  /** The sung word lit. */
  palabra: boolean
  /** Height of a line of text, in hundredths of the frame's height. */
  tam: number
  posicion: OverlayPosition
  /** The safe margin on every side, in hundredths of the frame's size. */
  margen: number
  /** Colours as six hex digits, no '#'. */
  color: string
  resalte: string
  /** The outline's colour; null: no outline. */
  contorno: string | null
  sombra: boolean
  /** The key colour behind the words; null: transparent. */
  fondo: string | null
}

export const OVERLAY_PATH = '/transmision'

export const OVERLAY_DEFAULTS: Readonly<OverlayOptions> = {
  disposicion: 'tercio',
  titulo: true,
  estrofa: true,
  palabra: true,
  tam: 6,
  posicion: 'abajo',
  margen: 5,
  color: 'ffffff',
  resalte: 'ffd54a',
  contorno: '000000',
  sombra: true,
  fondo: null,
}

export const OVERLAY_SIZE = { min: 2, max: 15 } as const
export const OVERLAY_MARGIN = { min: 0, max: 20 } as const

const HEX = /^[0-9a-f]{6}$/
/** The word that stands for "none" in the address, for the outline and the background. */
export const NONE = 'no'
export const TRANSPARENT = 'transparente'

const flag = (v: string | null, fallback: boolean) => (v === '1' ? true : v === '0' ? false : fallback)
const oneOf = <T extends string>(v: string | null, values: readonly T[], fallback: T): T =>
  values.includes(v as T) ? (v as T) : fallback
const colour = (v: string | null, fallback: string) => {
  const c = v?.toLowerCase() ?? ''
  return HEX.test(c) ? c : fallback
}
const optionalColour = (v: string | null, none: string, fallback: string | null) => {
  if (v === none) return null
  const c = v?.toLowerCase() ?? ''
  return HEX.test(c) ? c : fallback
}
const whole = (v: string | null, { min, max }: { min: number, max: number }, fallback: number) => {
  if (v === null || !/^\d{1,3}$/.test(v)) return fallback
  const n = Number(v)
  return n >= min && n <= max ? n : fallback
}

/** The options an address's query gives, each wrong or missing one at its default. */
export function parseOverlayOptions(query: URLSearchParams): OverlayOptions {
  const d = OVERLAY_DEFAULTS
  return {
    disposicion: oneOf(query.get('disposicion'), ['tercio', 'completa'], d.disposicion),
    titulo: flag(query.get('titulo'), d.titulo),
    estrofa: flag(query.get('estrofa'), d.estrofa),
    palabra: flag(query.get('palabra'), d.palabra),
    tam: whole(query.get('tam'), OVERLAY_SIZE, d.tam),
    posicion: oneOf(query.get('posicion'), ['abajo', 'centro', 'arriba'], d.posicion),
    margen: whole(query.get('margen'), OVERLAY_MARGIN, d.margen),
    color: colour(query.get('color'), d.color),
    resalte: colour(query.get('resalte'), d.resalte),
    contorno: optionalColour(query.get('contorno'), NONE, d.contorno),
    sombra: flag(query.get('sombra'), d.sombra),
    fondo: optionalColour(query.get('fondo'), TRANSPARENT, d.fondo),
  }
}

function written(key: keyof OverlayOptions, value: OverlayOptions[keyof OverlayOptions]): string {
  if (typeof value === 'boolean') return value ? '1' : '0'
  if (value === null) return key === 'fondo' ? TRANSPARENT : NONE
  return String(value)
}

/** The query of these options: only those that differ from the defaults, in the table's order. */
export function overlayQuery(options: OverlayOptions): string {
  const query = new URLSearchParams()
  for (const key of Object.keys(OVERLAY_DEFAULTS) as (keyof OverlayOptions)[]) {
    if (options[key] !== OVERLAY_DEFAULTS[key]) query.set(key, written(key, options[key]))
  }
  const text = query.toString()
  return text ? `?${text}` : ''
}

/** The overlay's address on a server of the program (its origin, e.g. "http://127.0.0.1:47615"). */
export function overlayAddress(origin: string, options: OverlayOptions): string {
  return `${origin}${OVERLAY_PATH}${overlayQuery(options)}`
}
