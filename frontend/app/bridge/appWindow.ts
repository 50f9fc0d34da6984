// The desktop bridge of the program's app window: the same `__DESKTOP_BRIDGE__` object
// the desktop shell installs, carried over the program's loopback server instead of the
// shell's message channel. Calls are POST requests to /__cantorio__/invoke, the program's
// events come over one WebSocket, /__cantorio__/events. Both carry this run's token,
// which the program hands the window once, in the fragment of its first address; the
// page keeps it for the tab's life (reloads) and takes it out of the visible address.

import type { DesktopEvent, OpenDialogOptions, Unlisten } from './desktop'
import { APP_WINDOW_TOKEN_KEY } from '~/utils/appWindow'

export { APP_WINDOW_TOKEN_KEY }
// The token, and where the program keeps a copy of the page's storage, its revision.
const FRAGMENT = /^#token=([0-9a-f]{64})(?:&copia=[0-9a-f]*)?$/
const TOKEN = /^[0-9a-f]{64}$/
const INVOKE_PATH = '/__cantorio__/invoke'
const EVENTS_PATH = '/__cantorio__/events'
const TOKEN_HEADER = 'X-Cantorio-Token'
const EVENTS_PROTOCOL = 'cantorio'
/** Waits before the events socket is opened again after it dropped: doubling, up to the last. */
export const RECONNECT_DELAYS_MS = [250, 500, 1000, 2000, 4000]
/** How long `listen` waits for the events socket before it resolves regardless. */
export const LISTEN_WAIT_MS = 5000

export interface AppWindowBridge {
  /** Marks the app window's bridge apart from the desktop shell's. */
  readonly appWindow: true
  invoke(cmd: string, args?: Record<string, unknown> | null): Promise<unknown>
  listen(event: string, handler: (e: DesktopEvent) => void): Promise<Unlisten>
  open(options?: OpenDialogOptions | null): Promise<string | string[] | null>
}

type SocketLike = Pick<WebSocket, 'close'> & {
  onopen: ((ev: unknown) => void) | null
  onclose: ((ev: unknown) => void) | null
  onmessage: ((ev: { data: unknown }) => void) | null
  onerror: ((ev: unknown) => void) | null
}

/** What the bridge takes from its page; a test hands in stand-ins. */
export interface PageParts {
  location: Pick<Location, 'hash' | 'pathname' | 'search' | 'host' | 'hostname' | 'protocol'>
  history: Pick<History, 'replaceState' | 'state'>
  storage: Pick<Storage, 'getItem' | 'setItem'> | null
  fetch: typeof fetch
  openSocket(url: string, protocols: string[]): SocketLike
  setTimeout(fn: () => void, ms: number): unknown
}

function safeGet(storage: PageParts['storage']): string | null {
  try {
    return storage?.getItem(APP_WINDOW_TOKEN_KEY) ?? null
  } catch {
    return null
  }
}

/**
 * This run's token: from the address's fragment the first time (kept in the tab's session
 * storage and taken out of the address), from the session storage on a reload; null when
 * the page was not opened by the program, or not from its loopback address.
 */
export function pickToken(page: Pick<PageParts, 'location' | 'history' | 'storage'>): string | null {
  const { location, history, storage } = page
  if (location.protocol !== 'http:' || location.hostname !== '127.0.0.1') return null
  const fromAddress = FRAGMENT.exec(location.hash)?.[1]
  if (fromAddress) {
    try {
      storage?.setItem(APP_WINDOW_TOKEN_KEY, fromAddress)
    } catch {
      // storage refused: the token lasts for this page load
    }
    history.replaceState(history.state, '', location.pathname + location.search)
    return fromAddress
  }
  const kept = safeGet(storage)
  return kept && TOKEN.test(kept) ? kept : null
}

/** The text a call rejects with when the program refused or never answered it. */
export function refusalText(status: number): string {
  if (status === 403) return 'El programa rechazó la llamada: la ventana no es la suya (403)'
  if (status === 503) return 'El programa aún no está listo (503)'
  return `El programa no atendió la llamada (${status})`
}

/** The bridge over the loopback server, with `token`; its events socket opens at once. */
export function createAppWindowBridge(token: string, page: PageParts): AppWindowBridge {
  const handlers = new Map<number, { event: string, handler: (e: DesktopEvent) => void }>()
  let nextId = 1
  let socket: SocketLike | null = null
  let failures = 0
  let opened: Promise<void>
  let markOpen: () => void = () => {}
  const resetOpened = () => {
    opened = new Promise<void>((resolve) => {
      markOpen = resolve
    })
  }
  resetOpened()

  const deliver = (data: unknown) => {
    let message: { event?: unknown, payload?: unknown }
    try {
      message = JSON.parse(String(data))
    } catch {
      return
    }
    if (typeof message.event !== 'string') return
    for (const [id, entry] of [...handlers]) {
      if (entry.event !== message.event) continue
      try {
        entry.handler({ event: message.event, id, payload: message.payload })
      } catch (e) {
        console.error(e)
      }
    }
  }

  const connect = () => {
    const s = page.openSocket(`ws://${page.location.host}${EVENTS_PATH}`, [EVENTS_PROTOCOL, `token.${token}`])
    socket = s
    s.onopen = () => {
      failures = 0
      markOpen()
    }
    s.onmessage = (m) => deliver(m.data)
    s.onerror = () => {}
    s.onclose = () => {
      if (socket !== s) return
      socket = null
      resetOpened()
      // The program may be busy or restarting its server: try again, less and less often.
      const delay = RECONNECT_DELAYS_MS[Math.min(failures, RECONNECT_DELAYS_MS.length - 1)]!
      failures += 1
      page.setTimeout(connect, delay)
    }
  }
  connect()

  const invoke = async (cmd: string, args?: Record<string, unknown> | null): Promise<unknown> => {
    const body = JSON.stringify({ cmd: String(cmd), args: args === undefined || args === null ? {} : args })
    let response: Response
    try {
      response = await page.fetch(INVOKE_PATH, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', [TOKEN_HEADER]: token },
        body,
        cache: 'no-store',
        credentials: 'omit',
      })
    } catch (e) {
      throw new Error(`El programa no responde: ${e instanceof Error ? e.message : String(e)}`, { cause: e })
    }
    if (!response.ok) throw new Error(refusalText(response.status))
    if ((response.headers.get('Content-Type') ?? '').startsWith('application/octet-stream')) {
      return new Uint8Array(await response.arrayBuffer())
    }
    const reply = await response.json() as { ok?: boolean, value?: unknown, error?: unknown }
    // As from the desktop shell: the command's own message, as it is.
    if (!reply.ok) throw reply.error
    return reply.value === undefined ? null : reply.value
  }

  const bridge: AppWindowBridge = {
    appWindow: true,
    invoke,
    async listen(event, handler) {
      if (typeof handler !== 'function') throw new TypeError('listen: handler must be a function')
      const id = nextId++
      handlers.set(id, { event: String(event), handler })
      // Events sent once this resolves reach the handler: the socket is open by then (or,
      // when the program does not answer, it is left to reconnect on its own).
      await Promise.race([opened, new Promise((resolve) => page.setTimeout(() => resolve(undefined), LISTEN_WAIT_MS))])
      return async () => {
        handlers.delete(id)
      }
    },
    open(options) {
      return invoke('plugin:dialog|open', { options: options === undefined || options === null ? {} : options }) as
        Promise<string | string[] | null>
    },
  }
  return Object.freeze(bridge)
}

/**
 * Installs `window.__DESKTOP_BRIDGE__` for the app window when the page was opened by the
 * program (its token in the address, or kept from then); returns whether it did.
 */
export function installAppWindowBridge(win: Window & typeof globalThis = window): boolean {
  if (Object.prototype.hasOwnProperty.call(win, '__DESKTOP_BRIDGE__')) return false
  let storage: Storage | null
  try {
    storage = win.sessionStorage
  } catch {
    storage = null
  }
  const page: PageParts = {
    location: win.location,
    history: win.history,
    storage,
    fetch: win.fetch.bind(win),
    // Only the handlers' shapes differ: the bridge reads no more of their events than this.
    openSocket: (url, protocols) => new win.WebSocket(url, protocols) as unknown as SocketLike,
    setTimeout: (fn, ms) => win.setTimeout(fn, ms),
  }
  const token = pickToken(page)
  if (!token) return false
  Object.defineProperty(win, '__DESKTOP_BRIDGE__', {
    value: createAppWindowBridge(token, page),
    enumerable: false,
    configurable: false,
    writable: false,
  })
  return true
}
