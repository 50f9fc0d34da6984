// Which offline library the page works with. Inside the desktop shell it is the desktop
// program's own ("desktop"). On the website the browser's library ("browser") is off in a
// plain tab, so the page behaves there exactly as a page without any library; it is on
// when the site runs as an installed app, or once the user turned it on (or it received
// tracks) in this browser, which the local-storage key below remembers.

export type LibraryBackend = 'desktop' | 'browser'

/** Remembers that the browser's library is on in this browser. */
export const BROWSER_LIBRARY_KEY = 'cantorio-biblioteca'
export const BROWSER_LIBRARY_ON = 'activada'

export interface BackendInputs {
  /** Inside the desktop shell. */
  desktop: boolean
  /** The browser can hold the library (origin-private file system and workers). */
  supported: boolean
  /** The site runs as an installed app (standalone display, or iOS's home-screen mode). */
  installed: boolean
  /** The stored value of BROWSER_LIBRARY_KEY. */
  remembered: string | null
}

export function chooseBackend({ desktop, supported, installed, remembered }: BackendInputs): LibraryBackend | null {
  if (desktop) return 'desktop'
  if (!supported) return null
  return installed || remembered === BROWSER_LIBRARY_ON ? 'browser' : null
}
