// Access to the hymn catalogue: one load of /data/himnos.json per page, in the browser
// only (never while prerendering: the catalogue must not end up inlined into every
// page), shared by every caller through the page state `himnos-data`.

import type { AudioStatusLike } from '~/utils/library/audioStatus'
import {
  buildAudioUrl, emptyHymnsDocument, findHymnById, findHymnByNumber, hymnsOf, trackFileName,
  type Hymn, type HymnsDocument,
} from '~/utils/hymns'
import type { TrackKind } from '~/utils/trackKinds'
import { DEFAULT_AUDIO_BASE, resolveBase } from '~/utils/site/config'
import { invoke, isDesktop, useIsDesktop } from './desktopBridge'
import { libraryBackend, localTrackUrl } from './libraryBridge'

/** Where the catalogue is, relative to the application's base path. */
export const CATALOGUE_PATH = '/data/himnos.json'

function startLoad(doc: Ref<HymnsDocument>, pending: Ref<boolean>, error: Ref<unknown>, baseURL: string) {
  pending.value = true
  error.value = null
  // $fetch repeats a failed GET once, at once, on a network failure or on 408, 409, 425,
  // 429, 500, 502, 503, 504. A body that is not JSON comes back as text: no hymns, no error.
  return $fetch<unknown>(CATALOGUE_PATH, { baseURL })
    .then((body) => {
      if (body && typeof body === 'object') doc.value = body as HymnsDocument
    })
    .catch((err: unknown) => {
      error.value = err
      console.warn('[useHymns] No se pudo cargar el catálogo:', err)
    })
    .finally(() => {
      pending.value = false
    })
}

/** Bytes from the bridge as a byte array: a Uint8Array unchanged, any array-like copied. */
function toByteArray(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value
  if (value instanceof ArrayBuffer) return new Uint8Array(value)
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength)
  return Uint8Array.from(value as ArrayLike<number>)
}

export interface UseHymnsOptions {
  /** Start loading the catalogue now (default); without it, `loadCatalogue` starts it. */
  load?: boolean
}

export function useHymns({ load = true }: UseHymnsOptions = {}) {
  const nuxtApp = useNuxtApp()
  const config = useRuntimeConfig()
  const hymnsData = useState<HymnsDocument>('himnos-data', emptyHymnsDocument)
  const pending = useState<boolean>('himnos-pending', () => false)
  const error = useState<unknown>('himnos-error', () => null)
  const audioStatus = useState<AudioStatusLike | null>('audio-pack-status', () => null)

  /** Loads the catalogue once per page (in the browser only); later calls share that load. */
  function loadCatalogue(): Promise<void> {
    if (!import.meta.client) return Promise.resolve()
    const app = nuxtApp as typeof nuxtApp & { _cantorioHymnsLoad?: Promise<void> }
    app._cantorioHymnsLoad ??= startLoad(hymnsData, pending, error, config.app.baseURL)
    return app._cantorioHymnsLoad
  }
  if (load) void loadCatalogue()

  const hymns = computed<Hymn[]>(() => hymnsOf(hymnsData.value))
  const audioBase = computed(() => resolveBase(config.public.audioBase, DEFAULT_AUDIO_BASE))

  const getHymnById = (id: unknown) => findHymnById(hymns.value, id)
  const getHymnByNumber = (number: unknown) => findHymnByNumber(hymns.value, number)
  const audioUrl = (hymn: Hymn | null | undefined, kind: TrackKind, number?: number) => buildAudioUrl(audioBase.value, hymn, kind, number)

  /**
   * The hymn's recording from the offline library as an object URL (the caller revokes
   * it), or null: outside the desktop shell, before the library status is known, with an
   * empty library, or on any failure. Never throws.
   */
  async function loadHymnAudioBlobUrl(hymn: Hymn | null | undefined, kind: TrackKind, number?: number): Promise<string | null> {
    if (!isDesktop()) return null
    const status = audioStatus.value
    if (!status || !status.totalCount) return null
    const filename = trackFileName(hymn, number)
    try {
      const bytes = toByteArray(await invoke('read_hymn_audio', { hymnType: kind, filename }))
      return URL.createObjectURL(new Blob([bytes as BlobPart], { type: 'audio/mpeg' }))
    } catch (err) {
      console.warn(`[useHymns] No se pudo leer pista local (${kind}/${filename}):`, err)
      return null
    }
  }

  /**
   * Where the media element plays the hymn's recording from out of the offline library, or
   * null: without a library (a browser where it is off), before the library status is known,
   * with an empty library, or on any failure (the same messages as a read). Never throws.
   * In the desktop program that is the program's track server on 127.0.0.1; on the website,
   * an object URL of the file in the browser's library (the player revokes it when done).
   * `quiet`: a track that is missing or unreadable is not reported (a look ahead of time);
   * its warning goes to `held` instead, for the caller to give once the look-up is used.
   */
  async function loadHymnAudioUrl(
    hymn: Hymn | null | undefined, kind: TrackKind, number?: number,
    { quiet = false, held }: { quiet?: boolean, held?: (warn: () => void) => void } = {},
  ): Promise<string | null> {
    const backend = libraryBackend()
    if (!backend) return null
    const status = audioStatus.value
    if (!status || !status.totalCount) return null
    const filename = trackFileName(hymn, number)
    if (backend === 'browser') return (await localTrackUrl(kind, filename, { quiet, held }))?.url ?? null
    try {
      const url = await invoke<unknown>('hymn_audio_url', { hymnType: kind, filename })
      if (typeof url !== 'string' || !url) throw new Error(`respuesta sin dirección: ${String(url)}`)
      return url
    } catch (err) {
      const warn = () => console.warn(`[useHymns] No se pudo leer pista local (${kind}/${filename}):`, err)
      if (!quiet) warn()
      else held?.(warn)
      return null
    }
  }

  return {
    isDesktop: useIsDesktop(),
    audioBase,
    hymnsData,
    hymns,
    pending,
    error,
    loadCatalogue,
    getHymnById,
    getHymnByNumber,
    audioUrl,
    loadHymnAudioBlobUrl,
    loadHymnAudioUrl,
  }
}
