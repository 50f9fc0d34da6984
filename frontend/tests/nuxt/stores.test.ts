import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { invoke, isDesktop, listen, open, printPage } from '~/composables/desktopBridge'

function freshPage() {
  clearNuxtState(['hymn-mode', 'hymn-mode-restored', 'recent-hymns'])
  localStorage.clear()
}

function brokenStorage() {
  vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => { throw new DOMException('denied', 'SecurityError') })
  vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => { throw new DOMException('full', 'QuotaExceededError') })
}

beforeEach(freshPage)
afterEach(() => vi.restoreAllMocks())

describe('listening mode', () => {
  test.each([
    ['instrumental', 'instrumental'],
    ['acapella', 'acapella'],
    ['Instrumental', 'cantado'],
    [' acapella', 'cantado'],
    ['', 'cantado'],
    [null, 'cantado'],
  ])('stored %j restores %s', (stored, mode) => {
    if (stored !== null) localStorage.setItem('cantorio-modo', stored)
    expect(useHymnMode().mode.value).toBe(mode)
  })

  test('storage is read once per page load', () => {
    localStorage.setItem('cantorio-modo', 'instrumental')
    const first = useHymnMode()
    first.setMode('cantado')
    localStorage.setItem('cantorio-modo', 'acapella')
    expect(useHymnMode().mode.value).toBe('cantado')
  })

  test('setMode and toggle store the plain word and cycle', () => {
    const store = useHymnMode()
    store.setMode('instrumental')
    expect(localStorage.getItem('cantorio-modo')).toBe('instrumental')
    expect(store.isInstrumental.value).toBe(true)
    store.toggle()
    expect(store.mode.value).toBe('acapella')
    expect(store.isAcapella.value).toBe(true)
    store.toggle()
    expect(store.mode.value).toBe('cantado')
    store.setMode('acapella')
    store.toggle(false)
    expect(store.mode.value).toBe('cantado')
    expect(localStorage.getItem('cantorio-modo')).toBe('cantado')
  })

  test('storage that throws leaves the mode working in memory', () => {
    brokenStorage()
    const store = useHymnMode()
    expect(store.mode.value).toBe('cantado')
    store.setMode('instrumental')
    expect(useHymnMode().mode.value).toBe('instrumental')
  })
})

describe('recent hymns', () => {
  const hymn = (id: number) => ({ id, number: id, title: `Himno ${id}` })

  test('loads from storage when the list is empty, stores after add and clear', () => {
    localStorage.setItem('cantorio_recent_hymns_v1', JSON.stringify([{ id: 3, number: 3, title: 'Tres', playedAt: 5 }]))
    const { recent, add, clear } = useRecentHymns()
    expect(recent.value.map((e) => e.id)).toEqual([3])
    add(hymn(9))
    expect(recent.value.map((e) => e.id)).toEqual([9, 3])
    expect(JSON.parse(localStorage.getItem('cantorio_recent_hymns_v1')!).map((e: { id: number }) => e.id)).toEqual([9, 3])
    expect(useRecentHymns().recent.value).toHaveLength(2)
    clear()
    expect(recent.value).toEqual([])
    expect(localStorage.getItem('cantorio_recent_hymns_v1')).toBe('[]')
  })

  test('storage that throws leaves the list working in memory', () => {
    brokenStorage()
    const { recent, add } = useRecentHymns()
    expect(recent.value).toEqual([])
    add(hymn(1))
    add(hymn(2))
    expect(useRecentHymns().recent.value.map((e) => e.id)).toEqual([2, 1])
  })
})

describe('desktop bridge', () => {
  afterEach(() => {
    delete (window as unknown as Record<string, unknown>).__DESKTOP_BRIDGE__
    delete (window as unknown as Record<string, unknown>).__DESKTOP_API__
  })

  test.each([
    [{}, true], [true, true], [1, true], ['x', true],
    [false, false], [0, false], ['', false], [null, false], [undefined, false],
  ])('__DESKTOP_BRIDGE__ = %j: isDesktop %s', (value, expected) => {
    (window as unknown as Record<string, unknown>).__DESKTOP_BRIDGE__ = value
    expect(isDesktop()).toBe(expected)
  })

  test('__DESKTOP_API__ alone also counts', () => {
    (window as unknown as Record<string, unknown>).__DESKTOP_API__ = { core: {} }
    expect(isDesktop()).toBe(true)
  })

  test('without the shell the operations reject with an Error', async () => {
    await expect(invoke('get_audio_status')).rejects.toBeInstanceOf(Error)
    await expect(listen('audio-pack://progress', () => {})).rejects.toBeInstanceOf(Error)
    await expect(open({ multiple: false })).rejects.toBeInstanceOf(Error)
  })

  test('calls pass through: an empty object without arguments, the error text as is, a copy of the dialog options', async () => {
    const bridge = {
      invoke: vi.fn(async (cmd: string) => { if (cmd === 'bad') throw 'Command bad not found'; return { ready: true } }),
      listen: vi.fn(async () => async () => {}),
      open: vi.fn(async (o: Record<string, unknown>) => { o.title = 'cambiado'; return '/tmp/cantorio-audios.zip' }),
    };
    (window as unknown as Record<string, unknown>).__DESKTOP_BRIDGE__ = bridge
    expect(await invoke('get_audio_status')).toEqual({ ready: true })
    expect(bridge.invoke).toHaveBeenCalledWith('get_audio_status', {})
    await expect(invoke('bad')).rejects.toBe('Command bad not found')
    const handler = () => {}
    const unlisten = await listen('audio-pack://progress', handler)
    expect(bridge.listen).toHaveBeenCalledWith('audio-pack://progress', handler)
    expect(typeof unlisten).toBe('function')
    const options = { multiple: false, directory: false, title: 'Seleccionar cantorio-audios.zip', filters: [{ name: 'Archivo ZIP de audios', extensions: ['zip'] }] }
    expect(await open(options)).toBe('/tmp/cantorio-audios.zip')
    expect(options.title).toBe('Seleccionar cantorio-audios.zip')
  })

  // The program's shell prints the page itself; the app window's has no printing and says
  // the call is unknown; a browser has no shell.
  test.each([
    ['the program\'s shell', async () => null, 'plugin:webview|print', 0],
    ['a shell without printing', async () => { throw 'Command plugin:webview|print not found' }, 'plugin:webview|print', 1],
    ['a browser', null, null, 1],
  ])('printing in %s', async (_where, answer, asked, browserPrints) => {
    const print = vi.fn()
    const own = window.print
    window.print = print
    const bridge = answer && { invoke: vi.fn(answer), listen: vi.fn(), open: vi.fn() }
    if (bridge) (window as unknown as Record<string, unknown>).__DESKTOP_BRIDGE__ = bridge
    await printPage()
    if (bridge) expect(bridge.invoke).toHaveBeenCalledWith(asked, {})
    window.print = own
    expect(print).toHaveBeenCalledTimes(browserPrints)
  })
})
