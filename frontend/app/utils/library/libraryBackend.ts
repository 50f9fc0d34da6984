// Which offline library the page works with. Inside the desktop shell it is the desktop
// program's own ("desktop"). On the website the browser's library ("browser") is off, in a
// tab and in the installed app's window alike, so the page behaves there exactly as a page
// without any library; it is on once the person turned it on at /biblioteca (or it received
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
  /** The stored value of BROWSER_LIBRARY_KEY. */
  remembered: string | null
}

export function chooseBackend({ desktop, supported, remembered }: BackendInputs): LibraryBackend | null {
  if (desktop) return 'desktop'
  if (!supported) return null
  return remembered === BROWSER_LIBRARY_ON ? 'browser' : null
}
