// Page side of the desktop shell's bridge. The shell installs its global objects before
// any page script runs; `isDesktop` only looks at them, and `invoke`, `listen` and `open`
// pass through to `__DESKTOP_BRIDGE__`.

export interface DesktopEvent<T = unknown> {
  event: string
  id: number
  payload: T
}

export type Unlisten = () => Promise<void>

export interface OpenDialogOptions {
  multiple?: boolean
  directory?: boolean
  title?: string
  filters?: { name: string, extensions: string[] }[]
  [key: string]: unknown
}

interface DesktopBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>
  listen(event: string, handler: (e: DesktopEvent) => void): Promise<Unlisten>
  open(options: OpenDialogOptions): Promise<string | string[] | null>
}

/** True inside the desktop shell; false in a browser and while prerendering. */
export function isDesktop(): boolean {
  if (import.meta.server || typeof window === 'undefined') return false
  const w = window as { __DESKTOP_BRIDGE__?: unknown, __DESKTOP_API__?: unknown }
  return Boolean(w.__DESKTOP_BRIDGE__) || Boolean(w.__DESKTOP_API__)
}

function bridge(): DesktopBridge {
  const b = (globalThis as { __DESKTOP_BRIDGE__?: DesktopBridge }).__DESKTOP_BRIDGE__
  if (!b || typeof b.invoke !== 'function') throw new Error('El puente de escritorio no está disponible')
  return b
}

/** One native command call; rejects with the shell's error text, or an Error when there is no shell. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return await bridge().invoke(cmd, args ?? {}) as T
}

/** Registers a handler for a native event; resolves to the function that removes it. */
export async function listen<T = unknown>(event: string, handler: (e: DesktopEvent<T>) => void): Promise<Unlisten> {
  return await bridge().listen(event, handler as (e: DesktopEvent) => void)
}

/** The native file-open dialog: null when cancelled, a path, or several paths. */
export async function open(options: OpenDialogOptions): Promise<string | string[] | null> {
  // The shell gets its own copy: the caller's options stay as they were.
  return await bridge().open(structuredClone(options))
}

/**
 * `isDesktop` as a reactive flag (false while prerendering). Parts of a page that differ
 * between the shell and a browser are drawn in the browser only (ClientOnly), so the
 * prerendered markup never depends on it.
 */
export function useIsDesktop() {
  return ref(isDesktop())
}
