// The audience window's side of the projection: it follows the operator's state over the
// channel and, on every display frame while the recording plays, works out the position
// from that state and the screen and word sung there, by the presenter's own rules. It
// loads the hymn from the catalogue and the operator's timed lyrics itself, and plays nothing.
// Until an operator speaks, and after its page goes away, it keeps the last state it had.

import { createLyricFollower, type LyricFrame } from '~/utils/lyricFollower'
import { audienceScreen, neutralState, positionAt, type ProjectionState } from '~/utils/projection'
import { openProjectionChannel, type ProjectionChannel } from './projectionChannel'

export function useAudience() {
  const { getHymnById } = useHymns()
  const colorMode = useColorMode()
  // Until the operator speaks, the colour mode this page resolved itself (the same stored choice).
  const state = shallowRef<ProjectionState>(neutralState(colorMode.value === 'light' ? 'light' : 'dark'))
  const hymn = computed(() => (state.value.hymn === null ? null : getHymnById(state.value.hymn) ?? null))
  const screen = computed(() => audienceScreen(state.value, hymn.value !== null))

  // The operator's cues, whatever they are: the file the operator loaded, or none.
  const lyrics = useTimedLyrics(() => hymn.value, () => state.value.lyrics ?? '')

  // ---- the frame ------------------------------------------------------------------------
  const follow = computed(() => createLyricFollower(hymn.value, lyrics.value, state.value.duration))
  const frame = shallowRef<LyricFrame>(follow.value(0))

  let raf = 0
  function draw() {
    const next = follow.value(positionAt(state.value, Date.now()))
    if (next !== frame.value) frame.value = next
  }
  function tick() {
    draw()
    raf = requestAnimationFrame(tick)
  }
  function schedule() {
    const running = state.value.playing && screen.value === 'hymn'
    if (running && !raf) raf = requestAnimationFrame(tick)
    if (!running && raf) {
      cancelAnimationFrame(raf)
      raf = 0
    }
    draw()
  }

  // ---- colour mode: the operator's, on this page's root -----------------------------------
  function applyColorMode(mode: ProjectionState['colorMode']) {
    const root = document.documentElement.classList
    root.toggle('dark', mode === 'dark')
    root.toggle('light', mode === 'light')
  }

  let channel: ProjectionChannel | null = null
  const announceGone = () => channel?.send({ type: 'gone' })

  onMounted(() => {
    watch([state, follow, screen], schedule, { immediate: true })
    watch(() => state.value.colorMode, applyColorMode, { immediate: true })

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
    if (raf) cancelAnimationFrame(raf)
    raf = 0
    window.removeEventListener('pagehide', announceGone)
    channel?.close()
    channel = null
  })

  return { state, hymn, screen, frame }
}
