// The offline library's status is asked for once at start-up, so the finder and the
// player know at once whether the offline recordings are there. Inside the desktop shell
// the first page waits for the answer (the command answers at once), but never longer
// than a moment: a shell that does not answer must not keep the window blank. The
// browser's library, when it is on, answers from its worker without holding the page.
import { libraryBackend, probeBrowserLibrary } from '~/composables/libraryBridge'

const STARTUP_WAIT_MS = 1500

export default defineNuxtPlugin({
  name: 'audio-library-status',
  async setup() {
    const backend = libraryBackend()
    if (!backend) return
    const { refreshAudioStatus } = useDesktopAudio()
    if (backend === 'browser') {
      // The pages read the library's choice as they are set up: an engine that refuses the
      // library's file handles must be known before, and the probe takes a moment only.
      await Promise.race([probeBrowserLibrary(), new Promise((resolve) => setTimeout(resolve, STARTUP_WAIT_MS))])
      if (libraryBackend() === 'browser') void refreshAudioStatus()
      return
    }
    await Promise.race([
      refreshAudioStatus(),
      new Promise((resolve) => setTimeout(resolve, STARTUP_WAIT_MS)),
    ])
  },
})
