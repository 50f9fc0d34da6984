// The finder's side of a hymn's head start (utils/player/headStart): where the recording comes
// from (the offline library after a fresh status, as the presenter would look it up, or
// the audio server), readiness while a number is typed when a library may hold the
// track, and the start on Enter.

import type { Hymn } from '~/utils/hymns'
import type { HeadStart } from '~/utils/player/headStart'
import { effectiveKind } from '~/utils/trackKinds'
import {
  HEAD_START_ADOPT_MS, currentHeadStart, dropHeadStart, prepareHeadStart, startHeadStart,
} from '~/utils/player/headStart'
import { libraryBackend } from './libraryBridge'

/** Quiet time after the typed number last changed before its track is made ready. */
const PREPARE_DELAY_MS = 50
/** The longest Enter waits for the sound before the presenter is drawn. */
const SOUND_FIRST_MS = 60
/** What ends that wait besides the time: the sound started, or it cannot start. */
const SOUND_FIRST_END = ['playing', 'error'] as const

// The warning of a head start's quiet look-up that found no track, by head start: given
// when Enter takes that head start, dropped with it otherwise.
const heldWarnings = new WeakMap<HeadStart, () => (() => void) | null>()

export function useHeadStart() {
  const router = useRouter()
  const { audioUrl, loadHymnAudioUrl } = useHymns({ load: false })
  const { refreshAudioStatus } = useDesktopAudio()
  const { mode } = useHymnMode()

  /**
   * `ahead`: the hymn is not asked for yet, so a track it lacks is no news then; its
   * warning is kept for Enter, which gives it once, as the presenter's own look-up would.
   */
  function prepare(hymn: Hymn, ahead = false) {
    const kind = effectiveKind(mode.value, hymn)
    if (libraryBackend() === null) return prepareHeadStart(hymn.id, kind, () => audioUrl(hymn, kind, hymn.number) ?? null)
    let kept: (() => void) | null = null
    // The presenter's own order: the library's status first, then the track.
    const head = prepareHeadStart(hymn.id, kind, async () => {
      await refreshAudioStatus()
      return loadHymnAudioUrl(hymn, kind, hymn.number, { quiet: ahead, held: (warn) => { kept = warn } })
    })
    if (ahead && !heldWarnings.has(head)) heldWarnings.set(head, () => kept)
    return head
  }

  /** Enter took `head`: a warning its quiet look-up kept is given now, once. */
  function giveHeldWarning(head: HeadStart) {
    const held = heldWarnings.get(head)
    if (!held) return
    void head.url.then(() => {
      if (!heldWarnings.has(head)) return
      heldWarnings.delete(head)
      held()?.()
    })
  }

  let prepareTimer: ReturnType<typeof setTimeout> | null = null
  function cancelPrepare() {
    if (prepareTimer) clearTimeout(prepareTimer)
    prepareTimer = null
  }

  /**
   * The hymn Enter would open now changed. With a library its track is made ready a moment
   * later (the audio server's recording is not fetched before it is asked for).
   */
  function expect(hymn: Hymn | null) {
    cancelPrepare()
    if (!hymn || libraryBackend() === null) return
    prepareTimer = setTimeout(() => {
      prepareTimer = null
      prepare(hymn, true)
    }, PREPARE_DELAY_MS)
  }

  /**
   * Enter: the hymn's recording starts now, and the presenter opened next takes it over.
   * Resolves when the page may change: with a library, once the sound has started or
   * after `SOUND_FIRST_MS` at most, since drawing the presenter holds the page's thread
   * for longer than the library's answers and the track's start together.
   */
  function start(hymn: Hymn): Promise<void> {
    cancelPrepare()
    const head = prepare(hymn)
    giveHeldWarning(head)
    startHeadStart(head)
    // Anywhere but that hymn's presenter the sound stops at once.
    const stopWatching = router.afterEach((to) => {
      stopWatching()
      if (to.path.replace(/\/+$/, '') !== `/online/${hymn.id}`) dropHeadStart(head)
    })
    setTimeout(stopWatching, HEAD_START_ADOPT_MS)
    if (libraryBackend() === null) return Promise.resolve()
    return new Promise((resolve) => {
      const done = () => {
        clearTimeout(timer)
        for (const type of SOUND_FIRST_END) head.element.removeEventListener(type, done)
        resolve()
      }
      const timer = setTimeout(done, SOUND_FIRST_MS)
      for (const type of SOUND_FIRST_END) head.element.addEventListener(type, done)
      // No local track: the presenter chooses the audio server's recording itself.
      void head.url.then((url) => {
        if (!url) done()
      })
    })
  }

  /** The finder closes: a head start that Enter did not start is let go. */
  function release() {
    cancelPrepare()
    const head = currentHeadStart()
    if (head && !head.started) dropHeadStart(head)
  }

  return { expect, start, release }
}
