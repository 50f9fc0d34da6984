// The audience's side of the projection: it follows the operator's state from a source (the
// projector's window: the channel between the two windows; a phone: the program's socket)
// and, on the display frames around each change while the recording plays, works out the
// position from that state at the source's clock and the screen and word sung there, by the
// presenter's own rules. It loads the hymn (from the catalogue, or a phone: that hymn's own record) and the
// operator's timed lyrics itself, and plays nothing. Until an operator speaks, and after its page goes away, it keeps the last
// state it had.

import type { Hymn } from '~/utils/hymns'
import { createLyricFollower, type LyricFrame } from '~/utils/player/lyricFollower'
import type { Ref } from 'vue'
import { audienceScreen, neutralState, positionAt, type ProjectionState } from '~/utils/projection/projection'
import { nextWake } from '~/utils/projection/audienceWake'
import { openProjectionChannel, type ProjectionChannel } from './projectionChannel'

/** Where the audience's state comes from, and the clock its positions are drawn at. */
export interface AudienceSource {
  state: Readonly<Ref<ProjectionState>>
  /** Now on the operator's clock (ms since 1970). */
  now: () => number
  /** Moves when that clock is set anew (a phone's offset to the program's): the wake is planned again. */
  clock?: Readonly<Ref<number>>
}

/** Until the operator speaks: the neutral screen in the colour mode this page resolved itself (the same stored choice). */
export function useInitialAudienceState() {
  const colorMode = useColorMode()
  return shallowRef<ProjectionState>(neutralState(colorMode.value === 'light' ? 'light' : 'dark'))
}

/**
 * The projector's audience window: the operator's window of the same browser or program
 * speaks over the projection channel; both read one clock.
 */
export function useProjectionChannelSource(): AudienceSource {
  const state = useInitialAudienceState()
  let channel: ProjectionChannel | null = null
  const announceGone = () => channel?.send({ type: 'gone' })

  onMounted(() => {
    channel = openProjectionChannel()
    channel?.subscribe((message) => {
      if (message.type === 'state') state.value = message.state
      else if (message.type === 'hello') channel?.send({ type: 'audience' })
      else if (message.type === 'close') window.close()
    })
    channel?.send({ type: 'audience' })
    window.addEventListener('pagehide', announceGone)
  })

  onBeforeUnmount(() => {
    window.removeEventListener('pagehide', announceGone)
    channel?.close()
    channel = null
  })

  return { state, now: Date.now }
}

export interface AudienceOptions {
  /**
   * Load only the record of the hymn the state names, never the catalogue: a phone on a
   * shared Wi-Fi fetches a few kilobytes per hymn instead of every hymn at once. The
   * projector's window keeps the catalogue, which its browser already holds (and its
   * offline copy has).
   */
  singleRecords?: boolean
}

/** The hymn the state names, by the loading the options ask for. */
function useStateHymn(state: Readonly<Ref<ProjectionState>>, { singleRecords = false }: AudienceOptions): Readonly<Ref<Hymn | null>> {
  if (singleRecords) return useHymnRecord(() => state.value.hymn)
  const { getHymnById } = useHymns()
  return computed(() => (state.value.hymn === null ? null : getHymnById(state.value.hymn) ?? null))
}

export function useAudience(source: AudienceSource = useProjectionChannelSource(), options: AudienceOptions = {}) {
  const state = source.state
  const hymn = useStateHymn(state, options)
  const screen = computed(() => audienceScreen(state.value, hymn.value !== null))

  // The operator's cues, whatever they are: the file the operator loaded, or none.
  const lyrics = useTimedLyrics(() => hymn.value, () => state.value.lyrics ?? '')

  // ---- the frame ------------------------------------------------------------------------
  const follow = computed(() => createLyricFollower(hymn.value, lyrics.value, state.value.duration))
  const frame = shallowRef<LyricFrame>(follow.value(0))

  // Frame by frame only around a change: between changes the page sleeps on a timer until
  // shortly before the next one (utils/projection/audienceWake), so a change is still drawn
  // on the display frame whose time first reaches it, at a few frames per change.
  let raf = 0
  let timer: ReturnType<typeof setTimeout> | undefined
  function draw(now: number) {
    const next = follow.value(positionAt(state.value, now))
    if (next !== frame.value) frame.value = next
  }
  function sleep() {
    if (raf) cancelAnimationFrame(raf)
    raf = 0
    clearTimeout(timer)
    timer = undefined
  }
  // At the moment just drawn: a change passed after it would be planned past, never drawn.
  function plan(now: number) {
    const wait = nextWake(state.value, follow.value.nextChange, screen.value === 'hymn', now)
    if (wait === null) sleep()
    else if (wait === 0) {
      clearTimeout(timer)
      timer = undefined
      if (!raf) raf = requestAnimationFrame(tick)
    } else {
      sleep()
      timer = setTimeout(wake, wait)
    }
  }
  function wake() {
    timer = undefined
    if (!raf) raf = requestAnimationFrame(tick)
  }
  function tick() {
    raf = 0
    // A fault of one frame must not stop the page: the next state plans again.
    try {
      const now = source.now()
      draw(now)
      plan(now)
    } catch (error) {
      sleep()
      console.error(error)
    }
  }
  function schedule() {
    sleep()
    const now = source.now()
    draw(now)
    plan(now)
  }

  // ---- colour mode: the operator's, on this page's root -----------------------------------
  function applyColorMode(mode: ProjectionState['colorMode']) {
    const root = document.documentElement.classList
    root.toggle('dark', mode === 'dark')
    root.toggle('light', mode === 'light')
  }

  onMounted(() => {
    watch([state, follow, screen, () => source.clock?.value], schedule, { immediate: true })
    watch(() => state.value.colorMode, applyColorMode, { immediate: true })
  })

  onBeforeUnmount(sleep)

  return { state, hymn, screen, frame }
}
