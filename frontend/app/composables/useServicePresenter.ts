// The page side of presenting a service: the stanza plans and the screen list of the
// service, the presenting state (utils/service/servicePresenter) fed by the keys and the player's
// time, the player itself (the presenter's source rule through utils/player/playerState: the
// offline library's track, else the audio server's; the element driven by
// composables/useMediaDriver), the jumps between the chosen stanzas, the screen shown with
// its lit word, and the projection, which follows the service like any hymn.

import type { Ref } from 'vue'
import type { Hymn } from '~/utils/hymns'
import type { ServiceItem } from '~/utils/service/serviceOrder'
import { createLyricFollower, type LyricFrame } from '~/utils/player/lyricFollower'
import { HAVE_METADATA, createPlayer, initialPlayerState, knownDuration } from '~/utils/player/playerState'
import { nextEdge, serviceScreens, stanzaPlan, type StanzaPlan } from '~/utils/service/servicePlan'
import { createServicePresenter, serviceKey, type ServiceEffect, type ServiceKey } from '~/utils/service/servicePresenter'
import { effectiveKind, perTrackKind, type TrackKind } from '~/utils/trackKinds'
import { libraryBackend } from './libraryBridge'
import { openProjectionChannel } from './projectionChannel'
import { useDesktopAudio } from './useDesktopAudio'
import { useMediaDriver } from './useMediaDriver'

/**
 * How long before a jump the audience stops running the position on by itself: it runs the
 * recording's time on from the last state it got, and would cross into the skipped stanza
 * before the player's jump reaches it.
 */
const AUDIENCE_HOLD_S = 0.15

export interface PresentedItem {
  item: ServiceItem
  hymn: Hymn | null
}

export function useServicePresenter(items: PresentedItem[], byHand: boolean, audio: Ref<HTMLAudioElement | null>) {
  const { audioUrl, loadHymnAudioUrl } = useHymns({ load: false })
  const { refreshAudioStatus } = useDesktopAudio()
  const projection = useProjection()

  const plans: (StanzaPlan | null)[] = items.map((p) => (p.hymn ? stanzaPlan(p.hymn, p.item.stanzas) : null))
  const screens = serviceScreens(items.map((p, i) => (p.hymn ? { hymn: p.hymn, plan: plans[i]! } : null)))
  const presenter = createServicePresenter(screens, plans, items.map(() => byHand), (x) => reactive(x) as typeof x)
  const state = presenter.state

  const screen = computed(() => screens[state.position] ?? null)
  const current = computed(() => (screen.value ? items[screen.value.item]! : null))
  const hymn = computed(() => current.value?.hymn ?? null)
  const hand = computed(() => (screen.value ? state.hand[screen.value.item] === true : true))

  // ---- the player ----------------------------------------------------------------------
  const desktop = libraryBackend() !== null
  const kindOf = (p: PresentedItem): TrackKind => effectiveKind(p.item.mode, p.hymn ?? {})
  const remoteUrls = (h: Hymn) => perTrackKind((k) => audioUrl(h, k, h.number) ?? '')
  const playerState = reactive(initialPlayerState(desktop, 'cantado', perTrackKind(() => '')))
  const player = createPlayer(playerState)
  const duration = ref(0)
  const elementTime = ref(0)
  /**
   * The hymn whose recording the element holds: between two hymns it still holds the one
   * before (inside the shell, while the next one's track is looked up), whose times are no
   * times of the hymn loaded.
   */
  let holding: number | null = null
  let closed = false

  // The end of a recording and the listening mode are the service's own here: the player's
  // effects for them are not carried out.
  const driver = useMediaDriver(player, {
    lookup(kind) {
      const p = state.loaded !== null ? items[state.loaded] : null
      return p?.hymn ? loadHymnAudioUrl(p.hymn, kind, p.hymn.number) : Promise.resolve(null)
    },
    afterRead: () => keepHeld(),
    holds: () => state.loaded !== null && holding === state.loaded,
    loaded() {
      holding = state.loaded
      // A press that came while the track was being looked up: it plays once it is there.
      if (playerState.wantPlaying) driver.run([{ type: 'play' }])
    },
    refused() {
      if (playerState.loadError && state.loaded !== null) {
        // The refusal was the recording's own error: the words go on by hand.
        run(presenter.setHand(state.loaded, true))
        return
      }
      track()
    },
    event(type) {
      readDuration()
      if (type === 'ended' && state.loaded !== null) {
        run(presenter.ended(state.loaded))
        return
      }
      if (playerState.loadError && state.loaded !== null) {
        // No library, no network, a file that cannot be read: the words go on by hand.
        run(presenter.setHand(state.loaded, true))
        return
      }
      if (type === 'timeupdate' || type === 'seeked' || type === 'pause' || type === 'playing') track()
    },
    framesWanted: () => running() || standing(),
    frame: track,
  })
  const runPlayer = driver.run

  /**
   * The element already holds the source the player wants now, so no load comes: a hymn sung
   * twice in one service, or one left and come back to before the other hymn's track came.
   * It keeps it, and stands where the screen shown begins once its duration is known.
   */
  function keepHeld() {
    const heldUrl = driver.heldUrl()
    if (!driver.element.value || holding !== null || state.loaded === null || heldUrl === '' || player.sourceUrl() !== heldUrl) return
    holding = state.loaded
    if (!driver.standing()) driver.standAt(0)
    driver.refresh()
    readDuration()
  }

  async function load(item: number, at: number) {
    const p = items[item]!
    driver.standAt(at > 0 ? at : null)
    duration.value = 0
    holding = null
    runPlayer(player.changeHymn(remoteUrls(p.hymn!), kindOf(p)))
    // The same recording again: inside the shell only once its track is looked up again.
    keepHeld()
    if (desktop) {
      const generation = playerState.generation
      await refreshAudioStatus()
      if (closed || generation !== playerState.generation) return
      await driver.readLocal(playerState.kind)
    }
  }

  function run(fx: ServiceEffect[]) {
    for (const f of fx) {
      switch (f.type) {
        case 'load':
          void load(f.item, f.at)
          break
        case 'play':
          if (playerState.loadError) {
            // The recording could not be had: this hymn is presented by hand.
            run(presenter.setHand(state.loaded ?? -1, true))
            break
          }
          runPlayer(player.setPlaying(true))
          break
        case 'pause':
          runPlayer(player.setPlaying(false))
          break
        case 'seek':
          // A recording still to stand (or still on its way) stands there instead.
          driver.seek(f.time)
          elementTime.value = f.time
          break
        case 'unload':
          runPlayer(player.setPlaying(false))
          runPlayer(player.close())
          holding = null
          driver.unload()
          break
      }
    }
    if (projection.black.value !== state.black) projection.toggleBlack()
  }

  // ---- the recording's time, every display frame while it plays --------------------------
  /**
   * The duration, once the element it holds for the hymn loaded has the metadata: read from
   * its properties, not from its events, which an engine may send in another order or before
   * the page listens (WebKitGTK with a low-rate mono recording). False while it holds none.
   */
  function readDuration(): boolean {
    const el = driver.element.value
    if (!el || state.loaded === null || holding !== state.loaded) return false
    if (el.readyState >= HAVE_METADATA) {
      const d = knownDuration(el.duration)
      if (d !== duration.value) duration.value = d
    }
    return true
  }
  /** The element read anew, then its time followed. */
  function follow() {
    driver.refresh()
    track()
  }
  /** The service follows the recording's time, as the driver read it last. */
  function track() {
    const el = driver.element.value
    const item = state.loaded
    if (!el || item === null || !readDuration()) return
    // Until a recording held still reaches its place, its reports are of the wrong place.
    if (driver.standing()) return
    const t = el.currentTime
    elementTime.value = t
    run(presenter.time(item, t, !el.paused && !el.ended))
    armEdge()
  }

  // A jump (or a hymn's end) is timed to its moment rather than left to the next display
  // frame, which comes up to a frame late, and later on a busy computer: a late jump is
  // heard as a longer silence, or as the first sound of the stanza skipped.
  let edgeTimer: ReturnType<typeof setTimeout> | null = null
  /** Only a moment this near is timed: the display frames bring the time closer first. */
  const EDGE_LEAD_MS = 250
  /** A timer never waits less: a recording stalled at its edge must not spin. */
  const EDGE_MIN_MS = 4
  function armEdge() {
    if (edgeTimer !== null) clearTimeout(edgeTimer)
    edgeTimer = null
    const el = driver.element.value
    const item = state.loaded
    if (closed || !el || item === null || driver.standing() || el.paused || !playerState.playing) return
    const edge = nextEdge(plans[item]!, el.currentTime)
    if (edge === null) return
    const wait = ((edge - el.currentTime) / (el.playbackRate || 1)) * 1000
    if (wait > EDGE_LEAD_MS) return
    edgeTimer = setTimeout(() => {
      edgeTimer = null
      follow()
    }, Math.max(EDGE_MIN_MS, wait))
  }
  /** Whether the recording runs: its flag, or the element itself (a seek's waiting may clear the flag between two frames). */
  const running = () => {
    const el = driver.element.value
    return playerState.playing || (el !== null && !el.paused && !el.ended)
  }
  /** A recording held still whose place is not reached yet: its duration may come without an event. */
  const standing = () => driver.standing() && state.loaded !== null && holding === state.loaded
  watch(() => playerState.playing, driver.scheduleFrame)

  // ---- what is shown -----------------------------------------------------------------------
  const lyrics = useTimedLyrics(() => hymn.value)
  const follower = computed(() => createLyricFollower(hymn.value, lyrics.value, duration.value))
  /** The time the words are shown at: the recording's (kept inside the plan) or, by hand, the screen's start. */
  const shownTime = computed(() => {
    const x = screen.value
    if (!x) return 0
    if (hand.value || state.loaded !== x.item) return x.kind === 'entry' ? x.start : 0
    return state.shownTime
  })
  const lyricFrame = computed<LyricFrame>(() => follower.value(shownTime.value))

  // ---- projection: the audience and the phones follow the service ---------------------------
  const nearJump = computed(() => {
    const item = state.loaded
    if (item === null || hand.value) return false
    const t = state.shownTime
    return plans[item]!.runs.some((r) => r.end !== null && t < r.end && r.end - t < AUDIENCE_HOLD_S && r.end !== plans[item]!.end)
  })
  const playing = computed(() => !hand.value && playerState.playing && !nearJump.value)
  if (hymn.value) {
    useProjectionFeed({
      // After the last hymn, the neutral screen.
      hymn: () => (state.finished ? null : hymn.value ?? items.find((p) => p.hymn)!.hymn!),
      lyrics: () => lyrics.value,
      time: shownTime,
      playing,
      duration,
      // By hand no word is lit: the screen's text as stored.
      showLyrics: computed(() => !hand.value),
    })
  }

  // ---- keys: this window's, and the audience window's passed on over the channel -------------
  function press(k: ServiceKey) {
    run(presenter.key(k))
  }
  const suspended = ref(false)
  function onKey(e: KeyboardEvent) {
    if (suspended.value) return
    const k = serviceKey(e)
    if (!k) return
    e.preventDefault()
    // The projection buttons' own B key would black the screen a second time.
    e.stopPropagation()
    if (e.repeat && k === 'black') return
    press(k)
  }
  let channel: ReturnType<typeof openProjectionChannel> = null

  // The projection's own black button black the service too.
  watch(projection.black, (on) => { state.black = on })

  onMounted(() => {
    if (audio.value) driver.attach(audio.value)
    window.addEventListener('keydown', onKey, { capture: true })
    channel = openProjectionChannel()
    channel?.subscribe((message) => {
      if (message.type !== 'key' || suspended.value) return
      const k = serviceKey({ key: message.key, ctrlKey: false, metaKey: false, altKey: false })
      if (k) press(k)
    })
    run(presenter.open())
  })

  onBeforeUnmount(() => {
    closed = true
    driver.detach()
    if (edgeTimer !== null) clearTimeout(edgeTimer)
    window.removeEventListener('keydown', onKey, { capture: true })
    channel?.close()
    runPlayer(player.close())
    if (projection.black.value) projection.toggleBlack()
  })

  // ---- a paired phone's remote: its steps and black are the keys' -------------------------------
  useRemoteActions({
    next: () => press('forward'),
    previous: () => press('back'),
    black: () => press('black'),
    toggle: () => run(presenter.togglePlay()),
    play: () => { if (!playerState.playing) run(presenter.togglePlay()) },
    pause: () => { if (playerState.playing) run(presenter.togglePlay()) },
  })

  return {
    screens,
    plans,
    state,
    screen,
    current,
    hymn,
    hand,
    lyricFrame,
    elementTime,
    duration,
    loading: computed(() => !hand.value && state.loaded !== null && (playerState.reading[playerState.kind] || duration.value === 0)),
    playing: computed(() => playerState.playing),
    /** Keys are not acted on while the clicker test shows them. */
    suspended,
    press,
    goTo: (i: number) => run(presenter.goTo(i)),
    togglePlay: () => run(presenter.togglePlay()),
    setHand: (item: number, on: boolean) => run(presenter.setHand(item, on)),
  }
}
