// A phone page's link to the program that shares its projection on the local network: the
// socket to the address the page came from, opened again with a growing wait whenever it
// drops (a new socket gets the whole state at once, so a phone catches up by itself), the
// program's clock estimated on every (re)connection and every minute, the screen kept
// awake where the browser allows it, and per page its login: none for the congregation, an
// optional PIN for the musicians, a paired device for the remote (its id and token stored
// on the device).

import type { TrackKind } from '~/utils/trackKinds'
import {
  CLOCK_SAMPLES, REMOTE_STORAGE_KEY, clockOffset, commandMessage, controlHello, deviceLabel, escenarioHello, initialLink,
  newDeviceId, nextLink, pairMessage, pairingKeyOf, parseCredentials, parseServerMessage, pingMessage, reconnectDelay,
  overlayHello, remoteToken, salaHello, shareSocketUrl,
  type ClockSample, type LinkEvent, type LinkState, type RemoteAction, type RemoteCredentials, type ServerMessage, type ShareView,
} from '~/utils/share/networkShare'
import { readStorage, writeStorage } from '~/utils/storage'
import { useInitialAudienceState, type AudienceSource } from './useAudience'

/** How often the clock is measured again while the link is up. */
const CLOCK_REFRESH_MS = 60_000

/** Where a remote stands: no device yet, waiting for the operator's answer, or paired. */
export type RemoteStatus = 'unpaired' | 'waiting' | 'paired'

type WakeLockSentinelLike = { release: () => Promise<void>, released?: boolean }
type WakeLockNavigator = Navigator & { wakeLock?: { request: (type: 'screen') => Promise<WakeLockSentinelLike> } }

export function useNetworkShare(view: ShareView) {
  const state = useInitialAudienceState()
  const mode = ref<TrackKind | null>(null)
  const link = shallowRef<LinkState>(initialLink())
  /** A state came on this socket: the program accepted this page. */
  const accepted = ref(false)
  const offset = ref(0)
  const now = () => Date.now() + offset.value
  const source: AudienceSource = { state, now, clock: offset }

  // The musicians' PIN: asked for when the program wants one, kept in memory only.
  const pinRequired = ref(false)
  const pinWrong = ref(false)
  const pin = ref<string | null>(null)

  // The remote's device.
  const credentials = ref<RemoteCredentials | null>(null)
  const remote = ref<RemoteStatus>('unpaired')
  /** The remote has read what this device holds: until then it says nothing about pairing. */
  const ready = ref(false)
  /** The last command the program turned down. */
  const commandRefused = ref(false)
  let pairKey: string | null = null
  let pairDevice: string | null = null
  let seq = 0

  let socket: WebSocket | null = null
  let nonce: string | null = null
  let pinSalt: string | null = null
  let stopped = false
  let retryTimer: ReturnType<typeof setTimeout> | undefined
  let clockTimer: ReturnType<typeof setInterval> | undefined
  let measured = false

  // ---- the link -------------------------------------------------------------------------
  const step = (event: LinkEvent) => {
    link.value = nextLink(link.value, event)
  }

  function send(message: object) {
    if (socket?.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message))
  }

  function connect() {
    clearTimeout(retryTimer)
    retryTimer = undefined
    if (stopped || socket || link.value.phase === 'refused') return
    if (view === 'control' && !pairKey && !credentials.value) return
    const ws = new WebSocket(shareSocketUrl(location))
    socket = ws
    ws.onmessage = (e) => {
      if (socket !== ws) return
      const message = parseServerMessage(e.data)
      if (message) receive(message)
    }
    ws.onclose = () => {
      if (socket !== ws) return
      socket = null
      nonce = null
      accepted.value = false
      clearInterval(clockTimer)
      step({ type: 'closed' })
      if (!stopped && link.value.phase !== 'refused') {
        retryTimer = setTimeout(connect, reconnectDelay(link.value.failures, Math.random()))
      }
    }
  }

  function login() {
    if (!nonce) return
    if (view === 'sala') send(salaHello())
    else if (view === 'transmision') send(overlayHello())
    else if (view === 'escenario') {
      if (!pinRequired.value) send(escenarioHello(nonce, null))
      else if (pin.value !== null) send(escenarioHello(nonce, pin.value, pinSalt))
    } else if (pairKey) {
      pairDevice = newDeviceId()
      send(pairMessage(nonce, pairKey, pairDevice, deviceLabel(navigator.userAgent)))
    } else if (credentials.value) send(controlHello(nonce, credentials.value))
  }

  function forgetDevice() {
    credentials.value = null
    remote.value = 'unpaired'
    try {
      localStorage.removeItem(REMOTE_STORAGE_KEY)
    } catch {
      // nothing stored, or no storage: nothing to forget
    }
  }

  function receive(message: ServerMessage) {
    switch (message.type) {
      case 'welcome':
        nonce = message.nonce
        seq = 0
        // A first guess until the pings answer: the program's clock as it sent this.
        if (!measured) offset.value = message.time - Date.now()
        pinRequired.value = message.pin
        pinSalt = message.salt
        step({ type: 'welcomed' })
        measureClock()
        clockTimer = setInterval(measureClock, CLOCK_REFRESH_MS)
        login()
        break
      case 'state':
        state.value = message.state
        mode.value = message.mode
        accepted.value = true
        pinWrong.value = false
        if (view === 'control') remote.value = 'paired'
        break
      case 'pong':
        clockAnswer(message.id, message.time)
        break
      case 'refused':
        step(message)
        if (message.reason === 'pin') {
          pinWrong.value = true
          pin.value = null
        } else if (message.reason === 'unpaired') {
          pairKey = null
          forgetDevice()
        } else {
          // A refused or spent key: a device paired before keeps its token for the next visit.
          pairKey = null
          remote.value = 'unpaired'
        }
        break
      case 'pairing':
        remote.value = 'waiting'
        break
      case 'paired':
        if (pairKey && nonce && message.device === pairDevice) {
          const paired = { device: pairDevice, token: remoteToken(pairKey, pairDevice, nonce) }
          credentials.value = paired
          writeStorage(REMOTE_STORAGE_KEY, JSON.stringify(paired))
          remote.value = 'paired'
        }
        pairKey = null
        break
      case 'ack':
        commandRefused.value = false
        break
      case 'error':
        if (message.seq !== null) commandRefused.value = true
        break
    }
  }

  // ---- the program's clock: pings one after another, the lowest round trip wins --------------
  let samples: ClockSample[] = []
  let pending: { id: number, sent: number } | null = null
  let pingId = 0

  function measureClock() {
    samples = []
    ping()
  }
  function ping() {
    pending = { id: ++pingId, sent: Date.now() }
    send(pingMessage(pending.id))
  }
  function clockAnswer(id: number, time: number) {
    if (!pending || pending.id !== id) return
    samples.push({ sent: pending.sent, received: Date.now(), time })
    pending = null
    if (samples.length < CLOCK_SAMPLES) return ping()
    const estimate = clockOffset(samples)
    if (estimate) {
      offset.value = estimate.offset
      measured = true
    }
  }

  // ---- the screen kept awake, again after the page comes back --------------------------------
  let wakeLock: WakeLockSentinelLike | null = null
  async function keepAwake() {
    if (view === 'control' || view === 'transmision' || document.visibilityState !== 'visible') return
    if (wakeLock && !wakeLock.released) return
    try {
      wakeLock = (await (navigator as WakeLockNavigator).wakeLock?.request('screen')) ?? null
    } catch {
      // not allowed here (no secure context, battery saver): the screen may dim
    }
  }

  function onVisible() {
    if (document.visibilityState !== 'visible') return
    void keepAwake()
    // A phone that slept may have lost its socket long ago: try now rather than after the wait.
    if (!socket && retryTimer !== undefined) connect()
  }

  // ---- what the pages do ----------------------------------------------------------------
  function submitPin(value: string) {
    pin.value = value
    pinWrong.value = false
    login()
    if (!socket) connect()
  }

  /** Sends a remote's command; false when the link cannot carry it now. */
  function command(action: RemoteAction): boolean {
    if (!nonce || !credentials.value || remote.value !== 'paired' || socket?.readyState !== WebSocket.OPEN) return false
    seq += 1
    send(commandMessage(nonce, credentials.value.token, seq, action))
    return true
  }

  /** The pairing key a fragment carries, taken off the address: it is one-time and secret. */
  function takePairingKey(fragment: string): string | null {
    if (fragment) history.replaceState(history.state, '', location.pathname + location.search)
    return pairingKeyOf(fragment)
  }

  /** A pairing link opened while the remote is open: pair on a socket of its own. */
  function pairAgain(key: string) {
    pairKey = key
    const old = socket
    socket = null
    nonce = null
    accepted.value = false
    clearInterval(clockTimer)
    old?.close()
    step({ type: 'retry' })
    connect()
  }

  function start() {
    if (stopped) return
    connect()
  }

  if (view === 'control') {
    useAddressFragment((fragment) => {
      if (stopped) return
      if (ready.value) {
        const key = takePairingKey(fragment)
        if (key) pairAgain(key)
        return
      }
      pairKey = takePairingKey(fragment)
      credentials.value = parseCredentials(readStorage(REMOTE_STORAGE_KEY))
      if (credentials.value) remote.value = 'paired'
      ready.value = true
      start()
    })
  }

  onMounted(() => {
    document.addEventListener('visibilitychange', onVisible)
    void keepAwake()
    if (view !== 'control') start()
  })

  onBeforeUnmount(() => {
    stopped = true
    clearTimeout(retryTimer)
    clearInterval(clockTimer)
    document.removeEventListener('visibilitychange', onVisible)
    void wakeLock?.release().catch(() => {})
    socket?.close()
    socket = null
  })

  return { source, state, mode, link, accepted, now, pinRequired, pinWrong, pin, submitPin, remote, ready, credentials, command, commandRefused }
}
