// Pure rules of the offline audio panel, whichever library it shows (the desktop
// program's or the browser's): the download address, the percentage of a progress
// record, how a failure becomes a message, and which form of the panel to draw.

import { READY_MIN_TRACKS } from './audioLibrary'
import type { AudioStatusLike, PackProgressLike } from './audioStatus'
import { DEFAULT_RELEASES_BASE, resolveBase } from '../site/config'
import { COMPLETE_TRACK_COUNT_TEXT, TRACK_KIND_TABLE, type TrackKind } from '../trackKinds'

export const PROGRESS_EVENT = 'audio-pack://progress'
const PACK_FILE_NAME = 'cantorio-audios.zip'

/** Options of the one file dialog the program opens. */
export const AUDIO_ZIP_DIALOG = Object.freeze({
  multiple: false,
  directory: false,
  title: 'Seleccionar cantorio-audios.zip',
  filters: [{ name: 'Archivo ZIP de audios', extensions: ['zip'] }],
})

/** The progress shown from the moment an operation starts until the first native report. */
export const startingProgress = (): PackProgressLike => ({ stage: 'downloading', processed: 0, total: 0, message: 'Iniciando...' })

/** `releasesBase` (or its built-in fallback when empty) without trailing "/", then the pack's name. */
export function buildDownloadUrl(releasesBase: unknown): string {
  return `${resolveBase(releasesBase, DEFAULT_RELEASES_BASE)}/${PACK_FILE_NAME}`
}

/** processed / total as a whole percentage held to 0..100; undefined without a total. */
export function progressPercentOf(progress: PackProgressLike | null | undefined): number | undefined {
  if (!progress) return undefined
  const total = Number(progress.total)
  if (!total) return undefined
  const pct = Math.round((Number(progress.processed) / total) * 100)
  if (Number.isNaN(pct)) return undefined
  return Math.min(100, Math.max(0, pct))
}

/** A rejected call as the text shown to the user: an error's message, else the value as text. */
export function errorText(err: unknown): string {
  if (err instanceof Error) return err.message
  if (err && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string') {
    return (err as { message: string }).message
  }
  return String(err)
}

export type PanelView = 'none' | 'full' | 'ready'
export type PanelCase = 'partial' | 'ready' | 'missing' | 'unread'

export interface PanelInputs {
  /** A library answers (the desktop program's, or the browser's when it is on). */
  available: boolean
  status: AudioStatusLike | null
  replacePanel: boolean
  busy: boolean
  error: string | null
}

/** Which form of the panel is drawn. */
export function panelView({ available, status, replacePanel, busy, error }: PanelInputs): PanelView {
  if (!available) return 'none'
  const missing = status != null && !status.ready
  if (missing || replacePanel || busy || error) return 'full'
  if (status?.ready) return 'ready'
  return 'none'
}

/**
 * Which title and text the full panel carries. The start-up refresh answers before the
 * first page is shown, so a panel drawn without any status means the library could not be
 * read: saying that the audios are missing would invite downloading what may be there.
 */
export function panelCase(status: AudioStatusLike | null): PanelCase {
  if (!status) return 'unread'
  if (!status.ready && Number(status.totalCount) > 0) return 'partial'
  if (status.ready) return 'ready'
  return 'missing'
}

/**
 * The kinds the library lacks (fewer tracks than a complete kind folder holds), in table
 * order; null when the status does not count each kind.
 */
export function missingKinds(status: AudioStatusLike | null): TrackKind[] | null {
  if (!status) return null
  const counts = TRACK_KIND_TABLE.map((k) => status[`${k.kind}Count`])
  if (!counts.every((c) => typeof c === 'number' && Number.isFinite(c))) return null
  return TRACK_KIND_TABLE.filter((_, i) => (counts[i] as number) < READY_MIN_TRACKS).map((k) => k.kind)
}

const PARTIAL_TEXT = 'Tienes pistas instaladas, pero faltan pistas recientes (ej. modo Acapella). Descarga el paquete actualizado o cárgalo desde USB (cantorio-audios.zip).'
const PARTIAL_EXAMPLE = '(ej. modo Acapella)'

/** "(modo Instrumental)", "(modos Cantado e Instrumental)": "e" before an i sound, else "y". */
function kindsNote(kinds: readonly TrackKind[]): string {
  const labels = kinds.map((k) => TRACK_KIND_TABLE.find((x) => x.kind === k)!.label)
  if (labels.length === 1) return `(modo ${labels[0]})`
  const last = labels[labels.length - 1]!
  const and = /^h?i/i.test(last) ? 'e' : 'y'
  return `(modos ${labels.slice(0, -1).join(', ')} ${and} ${last})`
}

/**
 * The partial library's text: as written, with its example, whenever the unaccompanied
 * recordings are among those missing (the example is then true); otherwise the example
 * would send the person after recordings they have, and the kinds really missing are named.
 */
function partialText(status: AudioStatusLike | null): string {
  const missing = missingKinds(status)
  if (!missing || missing.length === 0 || missing.includes('acapella')) return PARTIAL_TEXT
  return PARTIAL_TEXT.replace(PARTIAL_EXAMPLE, kindsNote(missing))
}

export const PANEL_TEXTS: Record<PanelCase, { title: (s: AudioStatusLike | null) => string, text: (s: AudioStatusLike | null) => string }> = {
  partial: {
    title: (s) => `Faltan pistas por actualizar (${s?.totalCount ?? 0} de ${COMPLETE_TRACK_COUNT_TEXT} pistas locales)`,
    text: partialText,
  },
  ready: {
    title: () => 'Actualizar o reemplazar pistas de audio locales',
    text: () => 'Puedes volver a descargar el paquete o importar un archivo cantorio-audios.zip actualizado para reemplazar las pistas actuales.',
  },
  unread: {
    title: () => 'No se pudieron comprobar los audios locales',
    text: () => 'El programa no pudo leer la carpeta de los audios. Mientras tanto, los himnos se reproducen desde internet; si ya tenía los audios instalados, no hace falta descargarlos de nuevo.',
  },
  missing: {
    title: () => 'Faltan los audios locales para usar sin internet',
    text: () => 'Actualmente solo podrás reproducir si hay internet. Descarga el paquete una única vez o cárgalo desde una memoria USB (cantorio-audios.zip).',
  },
}
