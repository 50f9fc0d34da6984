// The offline library's page side in the desktop shell (a stand-in bridge): a pack
// operation that fails part-way leaves the status of what it installed before the failure,
// asked for again, with the operation's own message; a success needs no second question.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'

const EMPTY = { ready: false, cantadoCount: 0, instrumentalCount: 0, acapellaCount: 0, totalCount: 0, installedBytes: 0, targetDir: '/l/cantorio', foundDownloadZip: '/d/cantorio-audios.zip' }
const AFTER_FAILURE = { ...EMPTY, cantadoCount: 41, totalCount: 41, installedBytes: 41 * 50_000 }
const ENCRYPTED = 'Error leyendo entrada #43 del ZIP: Encrypted entry'

interface Shell {
  calls: string[]
  /** What get_audio_status answers; an Error is thrown. */
  status: unknown
  /** What the pack command does. */
  pack: () => unknown
}

function shell(over: Partial<Shell>): Shell {
  const fake: Shell = { calls: [], status: EMPTY, pack: () => AFTER_FAILURE, ...over }
  const shellWindow = window as { __DESKTOP_BRIDGE__?: unknown }
  shellWindow.__DESKTOP_BRIDGE__ = {
    async invoke(cmd: string) {
      fake.calls.push(cmd)
      if (cmd === 'get_audio_status') {
        if (fake.status instanceof Error) throw fake.status.message
        return fake.status
      }
      return fake.pack()
    },
    async listen() {
      fake.calls.push('listen')
      return async () => { fake.calls.push('unlisten') }
    },
    async open() { return null },
  }
  return fake
}

beforeEach(() => {
  clearNuxtState(['audio-pack-status', 'audio-pack-progress', 'audio-pack-busy', 'audio-pack-error'])
})
afterEach(() => {
  vi.restoreAllMocks()
  delete (window as { __DESKTOP_BRIDGE__?: unknown }).__DESKTOP_BRIDGE__
})

describe('pack operations', () => {
  test('an import that fails part-way: the status counts what it installed, the message stays', async () => {
    const fake = shell({})
    const audio = useDesktopAudio()
    await audio.refreshAudioStatus()
    expect(audio.status.value?.totalCount).toBe(0)

    fake.status = AFTER_FAILURE
    fake.pack = () => { throw ENCRYPTED }
    await audio.importDetectedZip()
    expect(audio.errorMessage.value).toBe(ENCRYPTED)
    expect(audio.status.value).toEqual(AFTER_FAILURE)
    expect(audio.busy.value).toBe(false)
    expect(fake.calls).toEqual(['get_audio_status', 'listen', 'import_audio_zip', 'get_audio_status', 'unlisten'])
  })

  test('a failed download whose status cannot be read either keeps the status it had and its own message', async () => {
    const fake = shell({})
    const audio = useDesktopAudio()
    await audio.refreshAudioStatus()
    fake.status = new Error('No se pudo leer la biblioteca')
    fake.pack = () => { throw 'Descarga interrumpida: timeout' }
    await audio.downloadAudioPack()
    expect(audio.errorMessage.value).toBe('Descarga interrumpida: timeout')
    expect(audio.status.value).toEqual(EMPTY)
  })

  test('a success stores the status the command returned, with no second question', async () => {
    const fake = shell({})
    const audio = useDesktopAudio()
    await audio.downloadAudioPack()
    expect(audio.status.value).toEqual(AFTER_FAILURE)
    expect(audio.errorMessage.value).toBeNull()
    expect(fake.calls).toEqual(['listen', 'download_audio_pack', 'unlisten'])
  })
})
