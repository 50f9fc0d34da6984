// The operator's side of network sharing, in the desktop program: the status the shell
// reports (and its event on every change), the commands of the share panel, the states
// the presenter publishes passed on to the phones while sharing is on, and the actions of
// paired remotes handed to the presenter's own handlers. One listener per page, made when
// the share button first appears; never in a browser.

import { effectScope, shallowRef } from 'vue'
import { invoke, isDesktop, listen } from './desktopBridge'
import { forwardProjectionStates, lastPublishedState } from './useProjection'
import { neutralState, type ProjectionState } from '~/utils/projection/projection'
import { runRemoteAction, type RemoteActionHandlers } from '~/utils/player/remoteActions'
import { deviceArrived, parseShareStatus, type SharePairingKey, type ShareStatus } from '~/utils/share/shareStatus'
import type { TrackKind } from '~/utils/trackKinds'

const STATUS_EVENT = 'network-share://status'
const REMOTE_EVENT = 'network-share://remote'

/** The handlers of the page that carries out remote actions now (the presenter's), latest first. */
const actionHandlers: RemoteActionHandlers[] = []
let started = false
/** Takes the pairing QR down when its key expires. */
let pairingTimer: ReturnType<typeof setTimeout> | null = null
/** The longest a timer is set for: a later expiry is looked at again then. */
const TIMER_MAX_MS = 2 ** 31 - 1

/** The state the overlay follows, for the operator's own preview of it. */
const overlayPreview = shallowRef<ProjectionState>(neutralState())

const errorText = (err: unknown) => (err instanceof Error ? err.message : String(err))

export function useNetworkShareOperator() {
  const status = useState<ShareStatus | null>('network-share-status', () => null)
  const panelOpen = useState<boolean>('network-share-panel', () => false)
  const failure = useState<string | null>('network-share-failure', () => null)
  const pairing = useState<SharePairingKey | null>('network-share-pairing', () => null)
  const busy = useState<boolean>('network-share-busy', () => false)
  const { mode } = useHymnMode()
  const router = useRouter()
  const { loadCatalogue, getHymnByNumber } = useHymns({ load: false })

  const enabled = () => status.value?.enabled === true
  /** The overlay's server listens on this computer: it follows the states too, sharing or not. */
  const overlayUp = () => status.value?.overlay.port != null

  function applyStatus(value: unknown) {
    const parsed = parseShareStatus(value)
    if (!parsed) return
    const switchedOn = (parsed.enabled && !enabled()) || (parsed.overlay.port !== null && !overlayUp())
    const before = status.value
    status.value = parsed
    // Off, or its one use taken by the device that asks now: the pairing QR goes.
    if (!parsed.enabled || (pairing.value && before && deviceArrived(before, parsed))) closePairing()
    // The phones start from the operator's current state, not from the next change.
    if (switchedOn) send(lastPublishedState() ?? neutralState())
  }

  function send(state: ProjectionState, kind: TrackKind = mode.value) {
    overlayPreview.value = state
    if (!enabled() && !overlayUp()) return
    invoke('network_share_publish', { state, mode: kind }).catch(() => {
      // the next state goes out again; the status event reports a stopped server
    })
  }

  /** The finder's keypad does the same: the hymn's presenter route. */
  async function openHymnNumber(number: number) {
    await loadCatalogue()
    const hymn = getHymnByNumber(number)
    if (hymn) await router.push(`/online/${hymn.id}`)
  }

  function onRemote(payload: unknown) {
    runRemoteAction(payload, { hymn: (n) => void openHymnNumber(n), ...actionHandlers[0] })
  }

  /** Joins the shell once per page: status, its events, and the forwarding of states. */
  function start() {
    if (started || !isDesktop()) return
    started = true
    forwardProjectionStates((state) => send(state))
    effectScope(true).run(() => {
      watch(mode, (kind) => send(lastPublishedState() ?? neutralState(), kind))
    })
    void listen(STATUS_EVENT, (e) => applyStatus(e.payload)).catch(() => {})
    void listen(REMOTE_EVENT, (e) => onRemote(e.payload)).catch(() => {})
    invoke('network_share_status').then(applyStatus, () => {})
  }

  async function command(cmd: string, args: Record<string, unknown> = {}) {
    failure.value = null
    busy.value = true
    try {
      applyStatus(await invoke(cmd, args))
      return true
    } catch (err) {
      failure.value = errorText(err)
      return false
    } finally {
      busy.value = false
    }
  }

  async function newPairingKey() {
    failure.value = null
    try {
      const answer = await invoke<SharePairingKey>('network_share_new_pairing_key')
      pairing.value = answer && typeof answer.url === 'string' ? answer : null
      if (pairing.value) expireLater(pairing.value)
    } catch (err) {
      failure.value = errorText(err)
    }
  }

  function closePairing() {
    if (pairingTimer !== null) clearTimeout(pairingTimer)
    pairingTimer = null
    pairing.value = null
  }

  function expireLater(key: SharePairingKey) {
    if (pairingTimer !== null) clearTimeout(pairingTimer)
    pairingTimer = null
    if (typeof key.expires !== 'number' || !Number.isFinite(key.expires)) return
    pairingTimer = setTimeout(() => {
      pairingTimer = null
      if (pairing.value?.key !== key.key) return
      if (Date.now() >= key.expires) pairing.value = null
      else expireLater(key)
    }, Math.min(TIMER_MAX_MS, Math.max(0, key.expires - Date.now())))
  }

  return {
    status: readonly(status),
    panelOpen,
    overlayOpen: useState<boolean>('overlay-panel', () => false),
    /** The projection's state as the overlay gets it, for the operator's preview. */
    overlayPreview: readonly(overlayPreview),
    failure: readonly(failure),
    pairing: readonly(pairing),
    busy: readonly(busy),
    start,
    setEnabled: (on: boolean) => command('network_share_set_enabled', { enabled: on }),
    answerPairing: (device: string, accept: boolean) => command('network_share_answer_pairing', { device, accept }),
    revoke: (device: string) => command('network_share_revoke', { device }),
    setPin: (pin: string) => command('network_share_set_pin', { pin }),
    newPairingKey,
    closePairing,
  }
}

/** The presenter's handlers of remote actions, while its component is mounted. */
export function useRemoteActions(handlers: RemoteActionHandlers) {
  onMounted(() => actionHandlers.unshift(handlers))
  onBeforeUnmount(() => {
    const i = actionHandlers.indexOf(handlers)
    if (i >= 0) actionHandlers.splice(i, 1)
  })
}
