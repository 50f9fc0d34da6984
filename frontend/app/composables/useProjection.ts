// The operator's side of the projection: whether an audience window is open, the black
// screen, the monitors (desktop program), and the one operator state that every audience
// window follows. The desktop program opens and places the audience window itself (shell
// facilities `plugin:projection|…` and the event `projection://state`); the website, and the
// program's app window, open a second browser window, on another screen where the browser
// offers the Window Management API. Both editions carry the state over the same channel (composables/projectionChannel).

import { invoke, isAppWindow, isDesktop, listen } from './desktopBridge'
import { openProjectionChannel, type ProjectionChannel } from './projectionChannel'
import { AUDIENCE_PATH, neutralState, type ProjectionState } from '~/utils/projection/projection'

/** A monitor as the desktop program describes it: its model and its connector (e.g. "HDMI-1"). */
export interface ProjectionMonitor {
  model: string
  connector: string
  label: string
  /** The monitor the program's main window is on. */
  operator?: boolean
}

/** What the desktop program reports about the audience window. */
export interface DesktopProjectionStatus {
  /** Projecting: the audience window is open, or waits for its monitor to return. */
  active: boolean
  /** The audience window is open on a monitor. */
  shown: boolean
  monitor: ProjectionMonitor | null
  monitors: ProjectionMonitor[]
}

const STATE_EVENT = 'projection://state'
/** Local-storage key of the monitor chosen last, by its description. */
const MONITOR_KEY = 'cantorio-proyector'
/** Name of the website's audience window: a second press finds the open one. */
const AUDIENCE_WINDOW = 'cantorio-proyeccion'
const BLOCKED_NOTICE = 'El navegador no abrió la ventana de proyección. Pulse otra vez «Proyectar en otra pantalla».'
const FAILED_NOTICE = 'No se pudo abrir la proyección: '

interface ScreenLike {
  availLeft: number
  availTop: number
  availWidth: number
  availHeight: number
}
type WindowWithScreens = Window & {
  getScreenDetails?: () => Promise<{ screens: ScreenLike[], currentScreen: ScreenLike }>
}

/** The page's one link to the audience: its channel and the state last published. */
interface OperatorLink {
  channel: ProjectionChannel | null
  state: ProjectionState
  audienceWindow: Window | null
}
let link: OperatorLink | null = null

/**
 * Where every published state also goes besides the audience (network sharing, while it
 * is on); null: nowhere. It sees the states as sent, and never changes them or their timing.
 */
let forwardState: ((state: ProjectionState) => void) | null = null

/** Sets (or, with null, removes) the one receiver of every state the operator publishes. */
export function forwardProjectionStates(receiver: ((state: ProjectionState) => void) | null) {
  forwardState = receiver
}

/** The state last published on this page; null before the first (no link made yet). */
export function lastPublishedState(): ProjectionState | null {
  return link?.state ?? null
}

const sameMonitor = (a: Pick<ProjectionMonitor, 'model' | 'connector'> | null, b: Pick<ProjectionMonitor, 'model' | 'connector'> | null) =>
  !!a && !!b && a.model === b.model && a.connector === b.connector

function rememberedMonitor(): Pick<ProjectionMonitor, 'model' | 'connector'> | null {
  try {
    const value = JSON.parse(window.localStorage.getItem(MONITOR_KEY) ?? 'null') as unknown
    if (value && typeof value === 'object') {
      const { model, connector } = value as Record<string, unknown>
      if (typeof model === 'string' && typeof connector === 'string') return { model, connector }
    }
  } catch {
    // unreadable: no choice remembered
  }
  return null
}

function rememberMonitor(monitor: Pick<ProjectionMonitor, 'model' | 'connector'>) {
  try {
    window.localStorage.setItem(MONITOR_KEY, JSON.stringify({ model: monitor.model, connector: monitor.connector }))
  } catch {
    // storage refused: the choice lasts for this page load
  }
}

const errorText = (err: unknown) => (err instanceof Error ? err.message : String(err))

export function useProjection() {
  const active = useState<boolean>('projection-active', () => false)
  const shown = useState<boolean>('projection-shown', () => false)
  const black = useState<boolean>('projection-black', () => false)
  const monitors = useState<ProjectionMonitor[]>('projection-monitors', () => [])
  const monitor = useState<ProjectionMonitor | null>('projection-monitor', () => null)
  const notice = useState<string | null>('projection-notice', () => null)
  // The program's app window opens its audience as the website does.
  const desktop = isDesktop() && !isAppWindow()

  function applyStatus(status: DesktopProjectionStatus | null | undefined) {
    if (!status || typeof status !== 'object') return
    active.value = status.active === true
    shown.value = status.shown === true
    monitors.value = Array.isArray(status.monitors) ? status.monitors : []
    monitor.value = status.monitor ?? null
    if (shown.value && monitor.value) rememberMonitor(monitor.value)
    if (!active.value && black.value) setBlack(false)
  }

  function publish(patch: Partial<ProjectionState> = {}) {
    const l = ensureLink()
    if (!l) return
    l.state = { ...l.state, ...patch }
    l.channel?.send({ type: 'state', state: l.state })
    forwardState?.(l.state)
  }

  /** The page's link, made on first use in the browser. */
  function ensureLink(): OperatorLink | null {
    if (import.meta.server || typeof window === 'undefined') return null
    if (link) return link
    const l: OperatorLink = { channel: openProjectionChannel(), state: neutralState(), audienceWindow: null }
    link = l
    l.channel?.subscribe((message) => {
      if (message.type === 'audience') {
        // The website learns of its audience window only from the window itself (also
        // after this page reloaded); the desktop program reports it natively.
        if (!desktop) active.value = shown.value = true
        l.channel?.send({ type: 'state', state: l.state })
      } else if (message.type === 'gone' && !desktop) {
        active.value = shown.value = false
        if (black.value) setBlack(false)
      }
    })
    if (desktop) {
      void listen<DesktopProjectionStatus>(STATE_EVENT, (event) => applyStatus(event.payload)).catch(() => {})
      invoke<DesktopProjectionStatus>('plugin:projection|status').then(applyStatus, () => {})
    } else {
      l.channel?.send({ type: 'hello' })
    }
    return l
  }

  function setBlack(on: boolean) {
    black.value = on
    publish({ black: on })
  }

  async function openWebAudience() {
    const l = ensureLink()
    if (!l) return
    const w = window as WindowWithScreens
    let features = `popup,width=${Math.round(window.screen.availWidth / 2)},height=${Math.round(window.screen.availHeight / 2)}`
    if (typeof w.getScreenDetails === 'function') {
      try {
        // Asks for the permission the first time; refused, the window opens here and the
        // user drags it to the projector.
        const details = await w.getScreenDetails()
        const target = details.screens.find((s) => s !== details.currentScreen)
        if (target) {
          features = `popup,fullscreen,left=${target.availLeft},top=${target.availTop},width=${target.availWidth},height=${target.availHeight}`
        }
      } catch {
        // no permission: placed by the user
      }
    }
    const opened = window.open(AUDIENCE_PATH, AUDIENCE_WINDOW, features)
    if (!opened) {
      notice.value = BLOCKED_NOTICE
      return
    }
    l.audienceWindow = opened
    active.value = shown.value = true
  }

  /** Opens the audience window ("Proyectar en otra pantalla"). */
  async function start() {
    notice.value = null
    if (!desktop) return openWebAudience()
    ensureLink()
    try {
      const wanted = rememberedMonitor()
      applyStatus(await invoke<DesktopProjectionStatus>('plugin:projection|open', wanted ? { monitor: wanted } : {}))
    } catch (err) {
      notice.value = FAILED_NOTICE + errorText(err)
    }
  }

  /** Closes the audience window ("Dejar de proyectar"). */
  async function stop() {
    notice.value = null
    const l = ensureLink()
    if (!desktop) {
      l?.channel?.send({ type: 'close' })
      l?.audienceWindow?.close()
      if (l) l.audienceWindow = null
      active.value = shown.value = false
      if (black.value) setBlack(false)
      return
    }
    try {
      applyStatus(await invoke<DesktopProjectionStatus>('plugin:projection|close'))
    } catch (err) {
      notice.value = FAILED_NOTICE + errorText(err)
    }
  }

  /** Sends the audience window to another monitor (desktop program), and remembers it. */
  async function chooseMonitor(choice: ProjectionMonitor) {
    rememberMonitor(choice)
    if (!desktop || !active.value || sameMonitor(choice, monitor.value)) return
    try {
      applyStatus(await invoke<DesktopProjectionStatus>('plugin:projection|open', { monitor: { model: choice.model, connector: choice.connector } }))
    } catch (err) {
      notice.value = FAILED_NOTICE + errorText(err)
    }
  }

  return {
    desktop,
    active,
    shown,
    black,
    monitors,
    monitor,
    notice,
    start,
    stop,
    chooseMonitor,
    toggleBlack: () => setBlack(!black.value),
    /** Joins the projection already running, if any (its state comes in then). */
    connect: () => void ensureLink(),
    /** Merges a change of the operator's state into it and sends it to the audience. */
    publish,
    /** The state last published. */
    published: () => ensureLink()?.state ?? neutralState(),
    isChosen: (m: ProjectionMonitor) => sameMonitor(m, monitor.value ?? rememberedMonitor()),
  }
}
