// Inside the desktop shell the library status is asked for once at start-up, so the finder
// and the player know at once whether the offline recordings are there. The first page
// waits for the answer (the command answers at once), but never longer than a moment: a
// shell that does not answer must not keep the window blank.
import { isDesktop } from '~/composables/desktopBridge'

const STARTUP_WAIT_MS = 1500

export default defineNuxtPlugin({
  name: 'desktop-audio-status',
  async setup() {
    if (!isDesktop()) return
    const { refreshAudioStatus } = useDesktopAudio()
    await Promise.race([
      refreshAudioStatus(),
      new Promise((resolve) => setTimeout(resolve, STARTUP_WAIT_MS)),
    ])
  },
})
