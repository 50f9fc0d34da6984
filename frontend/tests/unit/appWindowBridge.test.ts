// The app window's bridge against stand-ins of its page: where the token comes from and
// where it goes, calls and the program's refusals as the page sees them, and the events
// socket that drops and comes back.
import { describe, expect, test, vi } from 'vitest'
import {
  APP_WINDOW_TOKEN_KEY, LISTEN_WAIT_MS, RECONNECT_DELAYS_MS, createAppWindowBridge, pickToken, refusalText,
  type PageParts,
} from '~/bridge/appWindow'

const TOKEN = 'ab'.repeat(32)

class FakeSocket {
  onopen: ((ev: unknown) => void) | null = null
  onclose: ((ev: unknown) => void) | null = null
  onmessage: ((ev: { data: unknown }) => void) | null = null
  onerror: ((ev: unknown) => void) | null = null
  closed = false
  constructor(public url: string, public protocols: string[]) {}
  close() {
    this.closed = true
  }
  open() {
    this.onopen?.({})
  }
  drop() {
    this.onclose?.({})
  }
  event(event: string, payload: unknown) {
    this.onmessage?.({ data: JSON.stringify({ event, payload }) })
  }
}

function page({ hash = '', hostname = '127.0.0.1', stored = {} as Record<string, string>, replies = [] as Response[] } = {}) {
  const sockets: FakeSocket[] = []
  const timers: { fn: () => void, ms: number }[] = []
  const store = { ...stored }
  const requests: { url: string, init: RequestInit }[] = []
  const parts: PageParts = {
    location: { hash, pathname: '/online', search: '?x=1', host: `${hostname}:4100`, hostname, protocol: 'http:' },
    history: { state: { position: 3 }, replaceState: vi.fn() },
    storage: { getItem: (k) => store[k] ?? null, setItem: (k, v) => { store[k] = v } },
    fetch: vi.fn(async (url: string | URL | Request, init?: RequestInit) => {
      requests.push({ url: String(url), init: init ?? {} })
      const reply = replies.shift()
      if (!reply) throw new TypeError('Failed to fetch')
      return reply
    }) as unknown as typeof fetch,
    openSocket: (url, protocols) => {
      const s = new FakeSocket(url, protocols)
      sockets.push(s)
      return s
    },
    setTimeout: (fn, ms) => timers.push({ fn, ms }),
  }
  return { parts, sockets, timers, store, requests }
}

const json = (value: unknown, status = 200) =>
  new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } })

describe('the run\'s token', () => {
  test('taken from the first address, kept for reloads, and out of the address', () => {
    const p = page({ hash: `#token=${TOKEN}` })
    expect(pickToken(p.parts)).toBe(TOKEN)
    expect(p.store[APP_WINDOW_TOKEN_KEY]).toBe(TOKEN)
    expect(p.parts.history.replaceState).toHaveBeenCalledWith({ position: 3 }, '', '/online?x=1')

    const reload = page({ stored: p.store })
    expect(pickToken(reload.parts)).toBe(TOKEN)
    expect(reload.parts.history.replaceState).not.toHaveBeenCalled()
  })

  test.each([
    ['the revision of the program\'s copy of the storage', `#token=${TOKEN}&copia=0123456789abcdef`],
    ['a program that holds no copy yet', `#token=${TOKEN}&copia=`],
  ])('taken beside %s, which leaves the address too', (_label, hash) => {
    const p = page({ hash })
    expect(pickToken(p.parts)).toBe(TOKEN)
    expect(p.parts.history.replaceState).toHaveBeenCalledWith({ position: 3 }, '', '/online?x=1')
  })

  test.each([
    ['a page the program did not open', {}],
    ['a token of the wrong form', { hash: '#token=1234' }],
    ['a token followed by anything else', { hash: `#token=${TOKEN}&otro=1` }],
    ['a kept value of the wrong form', { stored: { [APP_WINDOW_TOKEN_KEY]: 'x' } }],
    ['another host, even with a token', { hash: `#token=${TOKEN}`, hostname: 'cantorio.example' }],
    ['localhost, which the program never opens', { hash: `#token=${TOKEN}`, hostname: 'localhost' }],
  ])('none for %s', (_label, options) => {
    const p = page(options)
    expect(pickToken(p.parts)).toBeNull()
    expect(p.parts.history.replaceState).not.toHaveBeenCalled()
  })
})

describe('calls', () => {
  test('carry the token in a header and answer as the desktop shell does', async () => {
    const p = page({
      replies: [
        json({ ok: true, value: { totalCount: 3 } }),
        json({ ok: true }),
        json({ ok: false, error: 'El archivo no es un paquete de audios' }),
        new Response(new Uint8Array([0, 255, 7]), { headers: { 'Content-Type': 'application/octet-stream' } }),
      ],
    })
    const bridge = createAppWindowBridge(TOKEN, p.parts)
    await expect(bridge.invoke('get_audio_status')).resolves.toEqual({ totalCount: 3 })
    await expect(bridge.invoke('cancel_audio_download', null)).resolves.toBeNull()
    // The command's own message, as it is (not wrapped), like the shell's rejection.
    await expect(bridge.invoke('import_audio_pack', { path: '/x.zip' })).rejects.toBe('El archivo no es un paquete de audios')
    await expect(bridge.invoke('read_hymn_audio', {})).resolves.toEqual(new Uint8Array([0, 255, 7]))

    const first = p.requests[0]!
    expect(first.url).toBe('/__cantorio__/invoke')
    expect(first.url).not.toContain(TOKEN)
    expect(first.init.method).toBe('POST')
    expect((first.init.headers as Record<string, string>)['X-Cantorio-Token']).toBe(TOKEN)
    expect(JSON.parse(String(first.init.body))).toEqual({ cmd: 'get_audio_status', args: {} })
    expect(JSON.parse(String(p.requests[2]!.init.body))).toEqual({ cmd: 'import_audio_pack', args: { path: '/x.zip' } })
  })

  test.each([
    [403, refusalText(403)],
    [503, refusalText(503)],
    [421, refusalText(421)],
  ])('a refusal %i rejects with an error', async (status, text) => {
    const p = page({ replies: [new Response(null, { status })] })
    const bridge = createAppWindowBridge(TOKEN, p.parts)
    await expect(bridge.invoke('get_audio_status')).rejects.toThrow(text)
  })

  test('a program that does not answer rejects with an error', async () => {
    const bridge = createAppWindowBridge(TOKEN, page().parts)
    await expect(bridge.invoke('get_audio_status')).rejects.toThrow(/El programa no responde/)
  })

  test('the dialog is the program\'s', async () => {
    const p = page({ replies: [json({ ok: true, value: '/media/usb/cantorio-audios.zip' })] })
    const bridge = createAppWindowBridge(TOKEN, p.parts)
    await expect(bridge.open({ title: 'Importar' })).resolves.toBe('/media/usb/cantorio-audios.zip')
    expect(JSON.parse(String(p.requests[0]!.init.body))).toEqual({ cmd: 'plugin:dialog|open', args: { options: { title: 'Importar' } } })
  })
})

describe('events', () => {
  test('come over one socket that carries the token, to the handlers of their name', async () => {
    const p = page()
    const bridge = createAppWindowBridge(TOKEN, p.parts)
    expect(p.sockets).toHaveLength(1)
    expect(p.sockets[0]!.url).toBe('ws://127.0.0.1:4100/__cantorio__/events')
    expect(p.sockets[0]!.protocols).toEqual(['cantorio', `token.${TOKEN}`])

    const seen: unknown[] = []
    let settled = false
    const listening = bridge.listen('audio-pack://progress', (e) => seen.push(e.payload)).then((u) => {
      settled = true
      return u
    })
    await Promise.resolve()
    expect(settled).toBe(false)
    p.sockets[0]!.open()
    const unlisten = await listening
    p.sockets[0]!.event('audio-pack://progress', { done: 1 })
    p.sockets[0]!.event('projection://state', { active: true })
    p.sockets[0]!.onmessage?.({ data: 'not json' })
    expect(seen).toEqual([{ done: 1 }])
    await unlisten()
    p.sockets[0]!.event('audio-pack://progress', { done: 2 })
    expect(seen).toEqual([{ done: 1 }])
  })

  test('a dropped socket opens again, waiting longer after each failure, and carries on', async () => {
    const p = page()
    const bridge = createAppWindowBridge(TOKEN, p.parts)
    p.sockets[0]!.open()
    const seen: unknown[] = []
    await bridge.listen('audio-pack://progress', (e) => seen.push(e.payload))

    const delays: number[] = []
    for (let attempt = 0; attempt < RECONNECT_DELAYS_MS.length + 1; ++attempt) {
      p.sockets.at(-1)!.drop()
      const timer = p.timers.pop()!
      delays.push(timer.ms)
      timer.fn()
    }
    expect(delays).toEqual([...RECONNECT_DELAYS_MS, RECONNECT_DELAYS_MS.at(-1)])
    // A socket that opens resets the waits; the handlers were kept all along.
    p.sockets.at(-1)!.open()
    p.sockets.at(-1)!.event('audio-pack://progress', { done: 9 })
    expect(seen).toEqual([{ done: 9 }])
    p.sockets.at(-1)!.drop()
    expect(p.timers.pop()!.ms).toBe(RECONNECT_DELAYS_MS[0])
    // An old socket's late close does not start a second one.
    const count = p.sockets.length
    p.sockets[0]!.drop()
    expect(p.sockets).toHaveLength(count)
  })

  test('listening does not wait for ever on a program that does not answer', async () => {
    const p = page()
    const bridge = createAppWindowBridge(TOKEN, p.parts)
    const listening = bridge.listen('x', () => {})
    const wait = p.timers.find((t) => t.ms === LISTEN_WAIT_MS)!
    wait.fn()
    await expect(listening).resolves.toBeTypeOf('function')
  })
})
