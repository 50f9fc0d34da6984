// The page side of the offline audio library: its last known status, the progress of a
// running download or import, and the three pack operations. The library is the desktop
// program's inside the shell, or the browser's own on the website once it is on
// (composables/libraryBridge); without either, every operation returns at once and
// nothing is drawn.

import type { AudioStatusLike, PackProgressLike } from '~/utils/library/audioStatus'
import {
  AUDIO_ZIP_DIALOG, PROGRESS_EVENT, buildDownloadUrl, errorText, progressPercentOf, startingProgress,
} from '~/utils/library/audioPanel'
import { useIsDesktop } from './desktopBridge'
import type { DesktopEvent, Unlisten } from './desktopBridge'
import {
  libraryBackend, libraryInvoke as invoke, libraryListen as listen, libraryOpen as open, useLibraryBackend,
} from './libraryBridge'

const available = () => libraryBackend() !== null

export function useDesktopAudio() {
  const config = useRuntimeConfig()
  const status = useState<AudioStatusLike | null>('audio-pack-status', () => null)
  const progress = useState<PackProgressLike | null>('audio-pack-progress', () => null)
  const busy = useState<boolean>('audio-pack-busy', () => false)
  const errorMessage = useState<string | null>('audio-pack-error', () => null)
  // Not one of the shared states of the panel: only keeps two file dialogs from opening at once.
  const dialogOpen = useState<boolean>('audio-pack-dialog-open', () => false)

  const backend = useLibraryBackend()
  const progressPercent = computed(() => progressPercentOf(progress.value))
  const downloadUrl = computed(() => buildDownloadUrl(config.public.releasesBase))

  /** Asks the library for its status; null without a library or on failure (the message is kept). */
  async function refreshAudioStatus(): Promise<AudioStatusLike | null> {
    if (!available()) return null
    try {
      const result = await invoke<AudioStatusLike>('get_audio_status')
      status.value = result
      return result
    } catch (err) {
      errorMessage.value = errorText(err)
      return null
    }
  }

  /**
   * A failure part-way keeps the tracks installed before it: the status is asked for again
   * so the panel counts them now. The operation's message stays, whatever this answers.
   */
  async function recountAfterFailure(): Promise<void> {
    try {
      status.value = await invoke<AudioStatusLike>('get_audio_status')
    } catch {
      // the status stays as it was; the operation's message says what went wrong
    }
  }

  /**
   * One download or import: listen to the progress first (the shell keeps no backlog),
   * then call the command; stop listening whatever happened. Ignored while one runs.
   */
  async function runPackOperation(command: string, args: Record<string, unknown>): Promise<void> {
    if (!available() || busy.value) return
    busy.value = true
    errorMessage.value = null
    progress.value = startingProgress()
    let unlisten: Unlisten | null = null
    try {
      unlisten = await listen<PackProgressLike>(PROGRESS_EVENT, (event: DesktopEvent<PackProgressLike>) => {
        progress.value = event.payload
      })
      status.value = await invoke<AudioStatusLike>(command, args)
    } catch (err) {
      errorMessage.value = errorText(err)
      await recountAfterFailure()
    } finally {
      if (unlisten) {
        try {
          await unlisten()
        } catch (err) {
          console.warn('[useDesktopAudio] No se pudo dejar de escuchar el progreso:', err)
        }
      }
      busy.value = false
    }
  }

  function downloadAudioPack(): Promise<void> {
    return runPackOperation('download_audio_pack', { url: downloadUrl.value })
  }

  async function importAudioZipFromDisk(): Promise<void> {
    if (!available() || busy.value || dialogOpen.value) return
    dialogOpen.value = true
    let chosen: string | string[] | null
    try {
      chosen = await open({ ...AUDIO_ZIP_DIALOG, filters: AUDIO_ZIP_DIALOG.filters.map((f) => ({ ...f, extensions: [...f.extensions] })) })
    } catch (err) {
      errorMessage.value = errorText(err)
      return
    } finally {
      dialogOpen.value = false
    }
    if (typeof chosen !== 'string' || chosen === '') return
    await runPackOperation('import_audio_zip', { zipPath: chosen })
  }

  async function importDetectedZip(): Promise<void> {
    const found = status.value?.foundDownloadZip
    if (!found || !available() || busy.value) return
    await runPackOperation('import_audio_zip', { zipPath: found })
  }

  return {
    isDesktop: useIsDesktop(),
    /** Which library answers: "desktop", "browser", or null (nothing is drawn, nothing runs). */
    backend,
    status,
    progress,
    busy,
    errorMessage,
    progressPercent,
    downloadUrl,
    refreshAudioStatus,
    downloadAudioPack,
    importAudioZipFromDisk,
    importDetectedZip,
  }
}
