// Page side of the desktop shell's bridge. `isDesktop` only looks at the global objects the
// shell installs before any page script runs; the code behind `invoke`, `listen` and
// `open` is imported on first use.

import type { DesktopEvent, OpenDialogOptions, Unlisten } from '~/bridge/desktop'

export type { DesktopEvent, OpenDialogOptions, Unlisten }

/** True inside the desktop shell; false in a browser and while prerendering. */
export function isDesktop(): boolean {
  if (import.meta.server || typeof window === 'undefined') return false
  const w = window as { __DESKTOP_BRIDGE__?: unknown, __DESKTOP_API__?: unknown }
  return Boolean(w.__DESKTOP_BRIDGE__) || Boolean(w.__DESKTOP_API__)
}

const loadBridge = () => import('~/bridge/desktop')

/** One native command call; rejects with the shell's error text, or an Error when there is no shell. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = await loadBridge()
  return bridge.invoke<T>(cmd, args)
}

/** Registers a handler for a native event; resolves to the function that removes it. */
export async function listen<T = unknown>(event: string, handler: (e: DesktopEvent<T>) => void): Promise<Unlisten> {
  const bridge = await loadBridge()
  return bridge.listen<T>(event, handler)
}

/** The native file-open dialog: null when cancelled, a path, or several paths. */
export async function open(options: OpenDialogOptions): Promise<string | string[] | null> {
  const bridge = await loadBridge()
  return bridge.open(options)
}

/**
 * `isDesktop` as a reactive flag (false while prerendering). Parts of a page that differ
 * between the shell and a browser are drawn in the browser only (ClientOnly), so the
 * prerendered markup never depends on it.
 */
export function useIsDesktop() {
  return ref(isDesktop())
}
