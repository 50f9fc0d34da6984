// Local storage that may be missing or may throw (private modes, a full disk, an engine
// that refuses it). A failure reads as "nothing stored" and a failed write is ignored,
// so every feature keeps working in memory.

export function readStorage(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null
  } catch {
    return null
  }
}

export function writeStorage(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value)
  } catch {
    // ignored: the value lives on in memory for this page load
  }
}

/** A stored list's text as its entries, still to be checked one by one; anything but a JSON array: []. */
export function parseStoredArray(text: string | null): unknown[] {
  if (text == null) return []
  try {
    const parsed: unknown = JSON.parse(text)
    return Array.isArray(parsed) ? parsed : []
  } catch {
    return []
  }
}
