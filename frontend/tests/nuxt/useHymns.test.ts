import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { registerEndpoint } from '@nuxt/test-utils/runtime'
import { setResponseStatus } from 'h3'
import { flushPromises } from '@vue/test-utils'

const DOC = {
  generatedAt: '2025-02-21T10:00:00.000Z',
  hymns: [
    { id: 12, number: 12, title: 'Luz de mi camino', mp3Filename: '012 - Luz de mi camino.mp3', hasAcapella: true, verses: [], sequence: [], hasSrt: true },
    { id: 7, number: 7, title: 'Sin archivo', hasAcapella: true, verses: [], sequence: [], hasSrt: true },
  ],
}

let answers: Array<() => unknown> = []
let calls = 0
registerEndpoint('/data/himnos.json', (event) => {
  calls++
  const next = answers.shift() ?? (() => DOC)
  const body = next()
  if (typeof body === 'number') {
    setResponseStatus(event, body)
    return 'fallo'
  }
  if (body instanceof Error) throw body
  return body
})

function freshPage() {
  const app = useNuxtApp() as ReturnType<typeof useNuxtApp> & { _cantorioHymnsLoad?: Promise<void> }
  delete app._cantorioHymnsLoad
  clearNuxtState(['himnos-data', 'himnos-pending', 'himnos-error', 'audio-pack-status'])
  return app
}

beforeEach(() => {
  answers = []
  calls = 0
  freshPage()
  delete (window as { __DESKTOP_BRIDGE__?: unknown }).__DESKTOP_BRIDGE__
})
afterEach(() => {
  vi.restoreAllMocks()
  delete (window as { __DESKTOP_BRIDGE__?: unknown }).__DESKTOP_BRIDGE__
})

async function loaded() {
  const app = useNuxtApp() as { _cantorioHymnsLoad?: Promise<void> }
  await app._cantorioHymnsLoad
  await flushPromises()
}

describe('loading the catalogue', () => {
  test('one request per page load, shared by every caller; nothing found before it arrives', async () => {
    const first = useHymns()
    const second = useHymns()
    expect(first.hymns.value).toEqual([])
    expect(first.getHymnById(12)).toBeUndefined()
    expect(first.pending.value).toBe(true)
    await loaded()
    expect(calls).toBe(1)
    expect(second.hymns.value.map((h) => h.id)).toEqual([12, 7])
    expect(second.getHymnById('12')?.title).toBe('Luz de mi camino')
    expect(second.getHymnByNumber('12')).toBeUndefined()
    expect(second.getHymnByNumber(12)?.id).toBe(12)
    expect(first.pending.value).toBe(false)
    expect(first.error.value).toBeNull()
    useHymns()
    await loaded()
    expect(calls).toBe(1)
  })

  test('a caller that needs no catalogue fetches none until it asks; then the load is shared', async () => {
    const { hymns, loadCatalogue } = useHymns({ load: false })
    await flushPromises()
    expect(calls).toBe(0)
    expect(hymns.value).toEqual([])
    await loadCatalogue()
    await flushPromises()
    expect(hymns.value.map((h) => h.id)).toEqual([12, 7])
    useHymns()
    await loadCatalogue()
    expect(calls).toBe(1)
  })

  test.each([503, 429, 408])('a %s answer is repeated once, at once', async (status) => {
    answers = [() => status]
    const { hymns, error } = useHymns()
    await loaded()
    expect(calls).toBe(2)
    expect(hymns.value).toHaveLength(2)
    expect(error.value).toBeNull()
  })

  test('a second failure leaves the error set, no hymns, and lookups answering nothing', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    answers = [() => 500, () => 502]
    const { hymns, error, getHymnById } = useHymns()
    await loaded()
    expect(calls).toBe(2)
    expect(error.value).toBeTruthy()
    expect(hymns.value).toEqual([])
    expect(getHymnById(12)).toBeUndefined()
  })

  test('a 404 is not repeated', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    answers = [() => 404]
    const { error } = useHymns()
    await loaded()
    expect(calls).toBe(1)
    expect(error.value).toBeTruthy()
  })
})

describe('audio', () => {
  test('audioUrl uses the built-in base when the configuration leaves it empty', () => {
    const { audioUrl, audioBase } = useHymns()
    expect(audioBase.value).toMatch(/^https:\/\/[^/]+[^/]$/)
    expect(audioUrl(DOC.hymns[0] as never, 'cantado', 12)).toBe(`${audioBase.value}/cantado/012%20-%20Luz%20de%20mi%20camino.mp3`)
  })

  function desktop(invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>) {
    const spy = vi.fn(invoke);
    (window as { __DESKTOP_BRIDGE__?: unknown }).__DESKTOP_BRIDGE__ = { invoke: spy, listen: vi.fn(), open: vi.fn() }
    return spy
  }

  test('no native call outside the shell, before the status is known, or with an empty library', async () => {
    const { loadHymnAudioBlobUrl } = useHymns()
    expect(await loadHymnAudioBlobUrl(DOC.hymns[0] as never, 'cantado', 12)).toBeNull()

    const spy = desktop(async () => new Uint8Array([1]))
    const status = useState('audio-pack-status')
    status.value = null
    expect(await loadHymnAudioBlobUrl(DOC.hymns[0] as never, 'cantado', 12)).toBeNull()
    status.value = { ready: false, totalCount: 0 }
    expect(await loadHymnAudioBlobUrl(DOC.hymns[0] as never, 'cantado', 12)).toBeNull()
    expect(spy).not.toHaveBeenCalled()
  })

  test.each([
    ['a byte array', new Uint8Array([73, 68, 51])],
    ['an array of numbers', [73, 68, 51]],
  ])('%s becomes an audio/mpeg object URL', async (_, answer) => {
    const spy = desktop(async () => answer)
    useState('audio-pack-status').value = { ready: true, totalCount: 1839 }
    // The test DOM's Blob is not Node's, so the URL maker is stood in for.
    const created = vi.spyOn(URL, 'createObjectURL').mockImplementation(() => 'blob:cantorio/1')
    const { loadHymnAudioBlobUrl } = useHymns()
    const url = await loadHymnAudioBlobUrl(DOC.hymns[1] as never, 'instrumental', 7)
    expect(url).toBe('blob:cantorio/1')
    expect(spy).toHaveBeenCalledWith('read_hymn_audio', { hymnType: 'instrumental', filename: '007.mp3' })
    const blob = created.mock.calls[0]![0] as Blob
    expect(blob.type).toBe('audio/mpeg')
    expect([...new Uint8Array(await blob.arrayBuffer())]).toEqual([73, 68, 51])
  })

  test('a native error gives one warning, null, and no object URL', async () => {
    desktop(async () => { throw 'No se encontró la pista' })
    useState('audio-pack-status').value = { ready: true, totalCount: 3 }
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const created = vi.spyOn(URL, 'createObjectURL').mockImplementation(() => 'blob:cantorio/2')
    const { loadHymnAudioBlobUrl } = useHymns()
    expect(await loadHymnAudioBlobUrl(DOC.hymns[0] as never, 'acapella', 12)).toBeNull()
    expect(warn).toHaveBeenCalledTimes(1)
    expect(warn.mock.calls[0]).toEqual(['[useHymns] No se pudo leer pista local (acapella/012 - Luz de mi camino.mp3):', 'No se encontró la pista'])
    expect(created).not.toHaveBeenCalled()
  })
  test('the local track\'s streaming address comes from hymn_audio_url, under the same conditions', async () => {
    const { loadHymnAudioUrl } = useHymns()
    useState('audio-pack-status').value = { ready: true, totalCount: 3 }
    expect(await loadHymnAudioUrl(DOC.hymns[0] as never, 'cantado', 12)).toBeNull()

    const address = 'http://127.0.0.1:40000/0123abcd/instrumental/007.mp3'
    const spy = desktop(async () => address)
    useState('audio-pack-status').value = { ready: false, totalCount: 0 }
    expect(await loadHymnAudioUrl(DOC.hymns[1] as never, 'instrumental', 7)).toBeNull()
    expect(spy).not.toHaveBeenCalled()
    useState('audio-pack-status').value = { ready: true, totalCount: 3 }
    expect(await loadHymnAudioUrl(DOC.hymns[1] as never, 'instrumental', 7)).toBe(address)
    expect(spy).toHaveBeenCalledWith('hymn_audio_url', { hymnType: 'instrumental', filename: '007.mp3' })
  })

  test.each([
    ['a command error', async () => { throw 'Archivo no encontrado: /x/acapella/012 - Luz de mi camino.mp3' }],
    ['an answer without an address', async () => null],
  ])('%s gives one warning and null', async (_, answer) => {
    desktop(answer)
    useState('audio-pack-status').value = { ready: true, totalCount: 3 }
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { loadHymnAudioUrl } = useHymns()
    expect(await loadHymnAudioUrl(DOC.hymns[0] as never, 'acapella', 12)).toBeNull()
    expect(warn).toHaveBeenCalledTimes(1)
    expect(warn.mock.calls[0]![0]).toBe('[useHymns] No se pudo leer pista local (acapella/012 - Luz de mi camino.mp3):')
  })
})
