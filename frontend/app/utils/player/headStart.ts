// A hymn's recording started by the finder before the presenter is on screen: Enter
// starts the sound while the page changes, and the presenter takes that element over
// instead of starting a second one. With an offline library the finder may make it ready
// earlier still, once the typed number names a hymn, so that Enter only has to press play.
// One head start exists at a time; any other is stopped and let go.

import type { TrackKind } from '../trackKinds'

/** A prepared head start older than this is looked up again on Enter: the library may have changed since. */
export const HEAD_START_FRESH_MS = 5000
/** A started head start that no presenter took within this time is stopped. */
export const HEAD_START_ADOPT_MS = 10000
/** `HTMLMediaElement.HAVE_METADATA`, also where no media element class exists. */
const HAVE_METADATA = 1

export interface HeadStart {
  readonly hymnId: number
  readonly kind: TrackKind
  readonly element: HTMLAudioElement
  /** The address the element plays, once known; null when there is none (no local track). */
  url: Promise<string | null>
  /** The same address as soon as it is known, for a caller that cannot wait. */
  address: string | null
  /** When the lookup began (`performance.now()`). */
  readonly since: number
  /** Enter was pressed: the element plays as soon as its address is known. */
  started: boolean
  /** Stopped and let go: an address that arrives now is thrown away. */
  dropped: boolean
}

let current: HeadStart | null = null
let adoptTimer: ReturnType<typeof setTimeout> | null = null

function play(element: HTMLAudioElement) {
  // A refusal is the presenter's to report once it holds the element.
  element.play()?.catch(() => {})
}

function stop(head: HeadStart) {
  const { element } = head
  element.pause()
  element.removeAttribute('src')
  element.load()
  element.remove()
  if (head.address?.startsWith('blob:')) URL.revokeObjectURL(head.address)
}

/** Stops and lets go of the head start (or of `head` only, when given and still the current one). */
export function dropHeadStart(head?: HeadStart): void {
  if (!current || (head && head !== current)) return
  if (adoptTimer) clearTimeout(adoptTimer)
  adoptTimer = null
  const old = current
  current = null
  old.dropped = true
  stop(old)
}

/**
 * The head start for this hymn and kind: the current one when it matches and is fresh
 * (`now` against its `since`), otherwise a new element whose address comes from `lookup`.
 * A lookup that fails counts as no address.
 */
export function prepareHeadStart(
  hymnId: number, kind: TrackKind, lookup: () => Promise<string | null> | string | null, now = performance.now(),
): HeadStart {
  if (current && current.hymnId === hymnId && current.kind === kind && now - current.since < HEAD_START_FRESH_MS) {
    return current
  }
  dropHeadStart()
  const element = document.createElement('audio')
  element.className = 'hidden'
  element.preload = 'auto'
  element.setAttribute('data-testid', 'audio')
  // In the document, so that its events reach the page's listeners like the player's own.
  document.body.appendChild(element)
  const head: HeadStart = { hymnId, kind, element, url: Promise.resolve(null), address: null, since: now, started: false, dropped: false }
  const settle = (url: string | null) => {
    if (head.dropped) {
      if (url?.startsWith('blob:')) URL.revokeObjectURL(url)
      return null
    }
    head.address = url
    if (url) {
      element.src = url
      if (head.started) play(element)
    }
    return url
  }
  current = head
  let found: Promise<string | null> | string | null
  try {
    found = lookup()
  } catch {
    found = null
  }
  head.url = typeof found === 'string' || found === null
    ? Promise.resolve(settle(found))
    : found.catch(() => null).then(settle)
  return head
}

/** Enter: `head` plays as soon as its address is known, and waits for a presenter to take it. */
export function startHeadStart(head: HeadStart): void {
  if (head !== current || head.started) return
  head.started = true
  if (head.address) {
    // Made ready while the number was typed and held since: WebKitGTK's sound would start
    // as long after this play as the element waited, so its source is loaded again first
    // (a local track: it costs a few milliseconds).
    if (head.element.readyState >= HAVE_METADATA) head.element.load()
    play(head.element)
  }
  adoptTimer = setTimeout(() => dropHeadStart(head), HEAD_START_ADOPT_MS)
}

/**
 * The started head start of this hymn and kind (and of this address, when given), handed
 * out once; any other is stopped.
 */
export function takeHeadStart(hymnId: number, kind: TrackKind, address?: string): HeadStart | null {
  const head = current
  if (!head) return null
  if (!head.started || head.hymnId !== hymnId || head.kind !== kind || (address !== undefined && head.address !== address)) {
    dropHeadStart()
    return null
  }
  if (adoptTimer) clearTimeout(adoptTimer)
  adoptTimer = null
  current = null
  return head
}

/** The head start not yet taken, if any (for the finder, which lets an unstarted one go when it closes). */
export function currentHeadStart(): HeadStart | null {
  return current
}
