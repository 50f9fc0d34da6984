// Whether the page runs inside the desktop shell, and the shell's calls. The shell installs
// its global objects before any page script runs; `isDesktop` only looks at them. The
// calls live in bridge/desktop, imported on first use, so a plain browser never loads them.

export type { DesktopEvent, OpenDialogOptions, Unlisten } from '~/bridge/desktop'

/** True inside the desktop shell; false in a browser and while prerendering. */
export function isDesktop(): boolean {
  if (import.meta.server || typeof window === 'undefined') return false
  const w = window as { __DESKTOP_BRIDGE__?: unknown, __DESKTOP_API__?: unknown }
  return Boolean(w.__DESKTOP_BRIDGE__) || Boolean(w.__DESKTOP_API__)
}

/**
 * True in the program's app window (a browser engine's window on the program's loopback
 * server): the desktop program in every other respect, but with the website's own
 * windows (the projection opens a second browser window there).
 */
export function isAppWindow(): boolean {
  if (import.meta.server || typeof window === 'undefined') return false
  const w = window as { __DESKTOP_BRIDGE__?: { appWindow?: unknown } }
  return w.__DESKTOP_BRIDGE__?.appWindow === true
}

type DesktopBridgeModule = typeof import('~/bridge/desktop')
export const loadDesktopBridge = (): Promise<DesktopBridgeModule> => import('~/bridge/desktop')

export const invoke = (async (...a: Parameters<DesktopBridgeModule['invoke']>) =>
  (await loadDesktopBridge()).invoke(...a)) as DesktopBridgeModule['invoke']
export const listen = (async (...a: Parameters<DesktopBridgeModule['listen']>) =>
  (await loadDesktopBridge()).listen(...a)) as DesktopBridgeModule['listen']
export const open = (async (...a: Parameters<DesktopBridgeModule['open']>) =>
  (await loadDesktopBridge()).open(...a)) as DesktopBridgeModule['open']

/**
 * `isDesktop` as a reactive flag (false while prerendering). Parts of a page that differ
 * between the shell and a browser are drawn in the browser only (ClientOnly), so the
 * prerendered markup never depends on it.
 */
export function useIsDesktop() {
  return ref(isDesktop())
}

/**
 * Prints the page. Inside the desktop program the shell prints it (its print dialog over
 * the window): the engine's own print stops the page until the dialog closes. Where the
 * shell does not print (the app window's browser engine) and in a browser, the browser's
 * own print.
 */
export async function printPage(): Promise<void> {
  if (isDesktop()) {
    try {
      await invoke('plugin:webview|print')
      return
    } catch {
      // this shell has no printing of its own
    }
  }
  window.print()
}
