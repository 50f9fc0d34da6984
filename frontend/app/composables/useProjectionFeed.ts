// What the presenter's player tells the projection: the hymn and which timed lyrics it
// follows, the position of the recording with the moment it was read, playing or paused,
// the duration, the word view and the colour mode. One call in the player, which shows the
// operator's preview from the same feed.
//
// The state goes out at once on every change of hymn, timed lyrics, playing flag,
// duration or display, and otherwise only when the position leaves what the last state
// predicts (a seek, the recording's clock starting late or drifting from the wall clock:
// utils/projection/projection's drift watch): the audience
// runs the position on from the state by itself. Leaving the presenter shows the neutral
// screen; a page that goes away (a reload) leaves the audience where it was, stopped.

import type { Ref } from 'vue'
import type { Hymn } from '~/utils/hymns'
import type { Cue } from '~/utils/player/parseSrt'
import { createDriftWatch } from '~/utils/projection/projection'
import { timedLyricsKey } from './useTimedLyrics'

export interface ProjectionFeed {
  /** null: no hymn now (a service that is over), the neutral screen. */
  hymn: () => Hymn | null
  lyrics: () => Cue[] | undefined
  /** The time the lyrics follow (seconds). */
  time: Readonly<Ref<number>>
  playing: Readonly<Ref<boolean>>
  duration: Readonly<Ref<number>>
  showLyrics: Readonly<Ref<boolean>>
}

export function useProjectionFeed(feed: ProjectionFeed) {
  const { publish, published } = useProjection()
  const colorMode = useColorMode()
  const resolvedMode = () => (colorMode.value === 'light' ? 'light' as const : 'dark' as const)

  const snapshot = () => ({
    hymn: feed.hymn()?.id ?? null,
    lyrics: timedLyricsKey(feed.lyrics()),
    position: feed.time.value,
    at: Date.now(),
    playing: feed.playing.value,
    duration: feed.duration.value,
    showLyrics: feed.showLyrics.value,
    colorMode: resolvedMode(),
  })

  const drifted = createDriftWatch()
  const stopWatches: (() => void)[] = []
  const onPageHide = () => publish({ playing: false, position: feed.time.value, at: Date.now() })

  onMounted(() => {
    stopWatches.push(
      watch(
        () => [feed.hymn()?.id ?? null, timedLyricsKey(feed.lyrics()), feed.playing.value, feed.duration.value, feed.showLyrics.value, resolvedMode()],
        () => publish(snapshot()),
        { immediate: true },
      ),
      watch(feed.time, (t) => {
        if (drifted(published(), t, Date.now())) publish(snapshot())
      }),
    )
    window.addEventListener('pagehide', onPageHide)
  })

  onBeforeUnmount(() => {
    for (const stop of stopWatches.splice(0)) stop()
    window.removeEventListener('pagehide', onPageHide)
    publish({ hymn: null, lyrics: null, playing: false, position: 0, at: Date.now(), duration: 0 })
  })
}
