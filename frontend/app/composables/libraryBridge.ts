// The library calls of the page, whichever library answers them: the desktop program's
// native commands inside the shell, or the browser's own library on the website when it
// is on (utils/library/libraryBackend). Both are reached through the same three operations, with
// the same records, events and messages; the code behind each is imported on first use.
// (Named apart from the desktop-only `invoke`, `listen` and `open` of desktopBridge.)

import type { TrackKind } from '~/utils/trackKinds'
import { readStorage, writeStorage } from '~/utils/storage'
import { BROWSER_LIBRARY_KEY, BROWSER_LIBRARY_ON, chooseBackend, type LibraryBackend } from '~/utils/library/libraryBackend'
import { isDesktop, loadDesktopBridge, type DesktopEvent, type OpenDialogOptions, type Unlisten } from './desktopBridge'

function inBrowser(): boolean {
  return !import.meta.server && typeof window !== 'undefined'
}

// One reactive copy for the whole page, refreshed whenever the choice may have changed.
const backendRef = shallowRef<LibraryBackend | null>(null)

/** How long the probe of the browser's library may take before it counts as a refusal. */
const PROBE_WAIT_MS = 10_000

// What the probe found, once it answered: an engine may have the file system and the
// handle's method and still refuse synchronous handles, so only a worker that opened one says so.
let syncHandles: boolean | undefined
let probe: Promise<boolean> | null = null

/**
 * The browser can hold the library: an origin-private file system, workers, and (once the
 * probe answered) synchronous access handles in a worker.
 */
export function browserLibrarySupported(): boolean {
  if (!inBrowser()) return false
  return typeof navigator.storage?.getDirectory === 'function' && typeof Worker === 'function' && syncHandles !== false
}

/** Whether the browser's library can really be written here: asked of a worker once per page load. */
export function probeBrowserLibrary(): Promise<boolean> {
  if (!browserLibrarySupported()) return Promise.resolve(false)
  probe ??= new Promise<boolean>((resolve) => {
    let worker: Worker | null = null
    const done = (ok: boolean) => {
      clearTimeout(timer)
      worker?.terminate()
      resolve(ok)
    }
    const timer = setTimeout(() => done(false), PROBE_WAIT_MS)
    try {
      worker = new Worker(new URL('../library/probe.ts', import.meta.url), { type: 'module', name: 'cantorio-prueba' })
      worker.onmessage = (event: MessageEvent<unknown>) => done(event.data === true)
      worker.onerror = (event) => {
        event.preventDefault()
        done(false)
      }
    } catch {
      done(false)
    }
  }).then((ok) => {
    syncHandles = ok
    backendRef.value = libraryBackend()
    return ok
  })
  return probe
}

/** The library the page works with now; null outside the shell while the browser's library is off. */
export function libraryBackend(): LibraryBackend | null {
  if (!inBrowser()) return null
  return chooseBackend({
    desktop: isDesktop(),
    supported: !isDesktop() && browserLibrarySupported(),
    remembered: readStorage(BROWSER_LIBRARY_KEY),
  })
}

/** `libraryBackend` as a reactive value (null while prerendering; parts that depend on it are drawn in the browser only). */
export function useLibraryBackend() {
  backendRef.value = libraryBackend()
  return readonly(backendRef)
}

/** Turns the browser's library on in this browser (remembered), or off again. */
export function rememberBrowserLibrary(on: boolean): void {
  if (on) writeStorage(BROWSER_LIBRARY_KEY, BROWSER_LIBRARY_ON)
  else {
    try {
      globalThis.localStorage?.removeItem(BROWSER_LIBRARY_KEY)
    } catch {
      // ignored: the choice lives on for this page load only
    }
  }
  backendRef.value = libraryBackend()
}

type BackendModule = {
  invoke<T>(cmd: string, args: Record<string, unknown>): Promise<T>
  listen<T>(event: string, handler: (e: DesktopEvent<T>) => void): Promise<Unlisten>
  open(options: OpenDialogOptions): Promise<string | string[] | null>
}

export const loadBrowserLibrary = () => import('~/bridge/browser')

async function backendModule(): Promise<BackendModule> {
  const backend = libraryBackend()
  if (backend === 'desktop') return loadDesktopBridge()
  if (backend === 'browser') return loadBrowserLibrary()
  throw new Error('No hay biblioteca de audios disponible')
}

/** One library command; rejects with the library's message. */
export async function libraryInvoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await backendModule()).invoke<T>(cmd, args)
}

/** Registers a handler for a library event; resolves to the function that removes it. */
export async function libraryListen<T = unknown>(event: string, handler: (e: DesktopEvent<T>) => void): Promise<Unlisten> {
  return (await backendModule()).listen<T>(event, handler)
}

/** The file chooser: the shell's dialog, or the browser's own chooser. */
export async function libraryOpen(options: OpenDialogOptions): Promise<string | string[] | null> {
  return (await backendModule()).open(options)
}

/**
 * An installed recording of the browser's library, for the player: an object URL of the
 * stored file and the function that releases it. Null when the page does not work with
 * the browser's library or the track is not installed (with the same warning as a failed
 * local read in the desktop program; with `quiet` it goes to `held`); never throws.
 */
export async function localTrackUrl(
  kind: TrackKind, filename: string,
  { quiet = false, held }: { quiet?: boolean, held?: (warn: () => void) => void } = {},
): Promise<{ url: string, release(): void } | null> {
  if (libraryBackend() !== 'browser') return null
  try {
    return await (await loadBrowserLibrary()).readTrackUrl(kind, filename)
  } catch (err) {
    const warn = () => console.warn(`[useHymns] No se pudo leer pista local (${kind}/${filename}):`, err instanceof Error ? err.message : err)
    if (!quiet) warn()
    else held?.(warn)
    return null
  }
}
