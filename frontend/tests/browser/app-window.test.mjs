// The app-window program end to end: the real program (build/cantorio-app-window, or the
// command line CANTORIO_APP_WINDOW_PROGRAM names) starts a stand-in for its browser that
// records the window it was asked for; Chromium then opens that address, with the network
// closed, and a person sees the desktop program: its finder, its audio panel, the import
// of a ZIP through the panel with its progress, the presenter playing the imported track
// from the program. Raw requests check the bridge's refusals, and closing the stand-in's
// window ends the program; what the page stored is there again when the next run has to
// listen on another port.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { mkdirSync, readFileSync, rmSync } from 'node:fs'
import { request } from 'node:http'
import { connect, createServer } from 'node:net'
import { join, resolve } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { promisify } from 'node:util'
import { SITE, collectErrors, newLocalContext, readHymn } from '../helpers/browser.mjs'
import { startStaticServer } from '../helpers/static-server.mjs'
import { PROBE, ending, startProgram, startProgramWithBrowser, stopProgram, windowsPath } from '../helpers/app-window-program.mjs'

// The shortest hymn of the sample catalogue: its recording is the pack's track.
const HYMN = 538
const TRACK = readHymn(HYMN).mp3Filename
// The token, and the revision of the program's copy of the page's storage (none on the first run).
const TOKEN_ADDRESS = /^http:\/\/127\.0\.0\.1:(\d+)\/online#token=([0-9a-f]{64})&copia=([0-9a-f]{16})?$/
// What the page stores, as the tests below set it.
const STORED = ['cantorio-modo', 'cantorio_recent_hymns_v1', 'app-color-mode']

/** One raw HTTP request to the program; resolves to { status, body }. */
function raw(port, { method = 'POST', path = '/__cantorio__/invoke', headers = {}, body = '' }) {
  return new Promise((ok, fail) => {
    const req = request({ host: '127.0.0.1', port, method, path, headers: { 'Content-Length': Buffer.byteLength(body), ...headers } }, (res) => {
      let text = ''
      res.on('data', (d) => { text += d })
      res.on('end', () => ok({ status: res.statusCode, body: text }))
    })
    req.on('error', fail)
    req.end(body)
  })
}

/** The status line's code of a WebSocket upgrade of the events, made on a plain socket. */
function upgrade(port, { host = `127.0.0.1:${port}`, origin, protocols }) {
  return new Promise((ok, fail) => {
    const socket = connect(port, '127.0.0.1', () => {
      socket.write([
        'GET /__cantorio__/events HTTP/1.1', `Host: ${host}`, 'Upgrade: websocket', 'Connection: Upgrade',
        'Sec-WebSocket-Version: 13', 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==',
        ...(origin ? [`Origin: ${origin}`] : []), ...(protocols ? [`Sec-WebSocket-Protocol: ${protocols}`] : []), '', '',
      ].join('\r\n'))
    })
    let text = ''
    socket.setTimeout(10000, () => socket.destroy(new Error('no answer')))
    socket.on('data', (d) => {
      text += d
      const line = text.split('\r\n')[0]
      if (text.includes('\r\n')) {
        socket.destroy()
        ok(Number(line.split(' ')[1]))
      }
    })
    socket.on('error', fail)
  })
}

const text = (page, id) => page.getByTestId(id).textContent().then((t) => t.trim().replace(/\s+/g, ' '))
const buttons = (page) => page.getByTestId('desktop-audio-panel').getByRole('button').allTextContents().then((l) => l.map((t) => t.trim()))

describe('the app-window program', () => {
  const env = {}
  before(async () => {
    Object.assign(env, await startProgramWithBrowser('cantorio-app-window-', TRACK))
    const [, port, token] = TOKEN_ADDRESS.exec(env.program.address) ?? []
    env.port = Number(port)
    env.token = token
    env.origin = `http://127.0.0.1:${port}`
    env.context = await newLocalContext(env.browser)
    env.page = await env.context.newPage()
    env.errors = collectErrors(env.page)
  })
  after(() => stopProgram(env))

  test('asks for an application window of the manifest\'s size on its loopback address, the token in the fragment', () => {
    const { argv, address, home } = env.program
    assert.match(address, TOKEN_ADDRESS)
    const args = argv.slice(1)
    assert.ok(args.includes('--window-size=1280,720'), args.join(' '))
    const profile = args.find((a) => a.startsWith('--user-data-dir='))?.slice('--user-data-dir='.length)
    if (PROBE) assert.match(profile ?? '', /\\com\.vantroska\.cantorio\\EBWebView$/, `a profile of the user's own: ${profile}`)
    else assert.ok(profile && resolve(profile).startsWith(home), `a profile of the user's own: ${profile}`)
    assert.equal(args.includes('--disable-gpu'), false, 'the GPU stays on outside a remote session')
  })

  test('opens on the desktop program\'s finder and audio panel, the token gone from the address', async () => {
    const { page } = env
    await page.goto(env.program.address)
    await page.getByTestId('search-hymn').waitFor()
    await page.waitForFunction(() => window.useNuxtApp?.().isHydrating === false)
    await page.waitForURL(`${env.origin}/online`)
    await page.getByTestId('desktop-audio-panel').waitFor()
    assert.equal(await text(page, 'desktop-audio-title'), 'Faltan los audios locales para usar sin internet')
    assert.deepEqual(await buttons(page), ['Descargar audios (~3.68 GB)', 'Cargar ZIP desde USB o carpeta'])
    // The finder's catalogue, and a number typed anywhere names its hymn.
    await page.waitForFunction(() => document.querySelector('[data-testid=result-count]')?.textContent.includes('613'))
    for (const key of String(HYMN)) await page.keyboard.press(key)
    assert.equal((await page.getByTestId('keypad-display').textContent()).trim(), String(HYMN))
    assert.equal((await page.getByTestId('keypad-status').textContent()).trim(), readHymn(HYMN).title)
    await page.keyboard.press('Escape')
  })

  test('imports a ZIP through the panel, showing its progress', async () => {
    const { page } = env
    await page.evaluate(() => {
      // What the panel showed while it ran, and the progress events the page received.
      window.__seen = []
      window.__events = []
      new MutationObserver(() => {
        const message = document.querySelector('[data-testid=progress-message]')?.textContent?.trim()
        if (message && window.__seen.at(-1) !== message) window.__seen.push(message)
      }).observe(document.body, { childList: true, subtree: true, characterData: true })
      return window.__DESKTOP_BRIDGE__.listen('audio-pack://progress', (e) => window.__events.push(e.payload))
    })
    await page.getByTestId('import-from-disk').click()
    if (PROBE) {
      // Not a synchronous wait: the context's routes are answered by this process, and the
      // page's request for the dialog (and any chunk it loads first) would wait behind it.
      await promisify(execFile)(PROBE[0], [...PROBE.slice(1), 'fill', 'Seleccionar cantorio-audios.zip', '60', windowsPath(env.zip)],
        { timeout: 90000 })
    }
    // One track of the whole library: the panel's partial case.
    await page.waitForFunction(() => /^Faltan pistas por actualizar \(1 de /.test(document.querySelector('[data-testid=desktop-audio-title]')?.textContent?.trim() ?? ''), null, { timeout: 60000 })
    assert.match(await text(page, 'desktop-audio-title'), /^Faltan pistas por actualizar \(1 de [\d.,\s]+ pistas locales\)$/)
    assert.equal(await page.getByTestId('desktop-audio-progress').count(), 0, 'the progress is gone when done')
    const { seen, events } = await page.evaluate(() => ({ seen: window.__seen, events: window.__events }))
    assert.ok(seen.length > 0, 'the panel showed the progress')
    assert.ok(events.length > 0, 'progress events came over the socket')
    if (!PROBE) assert.deepEqual(readFileSync(join(env.dir, 'chooser.log'), 'utf8').trim().split('\n').length, 1, 'one dialog')
    const status = await page.evaluate(() => window.__DESKTOP_BRIDGE__.invoke('get_audio_status'))
    assert.equal(status.cantadoCount, 1)
    assert.equal(status.totalCount, 1)
  })

  test('the presenter plays the imported track from the program, with the network closed', async () => {
    const { page } = env
    // A new document of the same tab: the bridge comes back from the tab's session.
    await page.goto(`${env.origin}/online/${HYMN}`)
    await page.getByTestId('play-hymn').waitFor()
    await page.waitForFunction(() => {
      const a = document.querySelector('[data-testid=audio]')
      return a && !a.paused && a.currentTime > 1
    }, null, { timeout: 30000 })
    const src = await page.evaluate(() => document.querySelector('[data-testid=audio]').currentSrc)
    assert.ok(src.startsWith(`${env.origin}/`) && src.endsWith(`/cantado/${encodeURIComponent(TRACK)}`), src)
    assert.equal(src.includes(env.token), false, 'the bridge\'s token is never in an address')
    assert.deepEqual(env.context.external, [])
    assert.equal(await page.evaluate(() => window.__DESKTOP_BRIDGE__.appWindow), true)
  })

  test('projects through a second browser window, as the website does', async () => {
    const { page } = env
    const [audience] = await Promise.all([page.waitForEvent('popup'), page.getByTitle('Proyectar en otra pantalla').click()])
    await audience.getByTestId('audience').waitFor()
    assert.equal(new URL(audience.url()).pathname, '/proyeccion')
    assert.equal(new URL(audience.url()).origin, env.origin)
    await page.getByRole('button', { name: 'Dejar de proyectar' }).waitFor()
    await audience.close()
  })

  test('refuses calls and sockets without the run\'s token, its Host and its Origin', async () => {
    const { port, token, origin } = env
    const body = JSON.stringify({ cmd: 'get_audio_status', args: {} })
    const wrong = token.replace(/^./, (c) => (c === '0' ? '1' : '0'))
    const json = { 'Content-Type': 'application/json' }
    const cases = [
      ['no token', { headers: { ...json, Origin: origin } }, 403],
      ['a wrong token', { headers: { ...json, Origin: origin, 'X-Cantorio-Token': wrong } }, 403],
      ['the token in the address', { path: `/__cantorio__/invoke?token=${token}`, headers: { ...json, Origin: origin } }, 403],
      ['a foreign Origin', { headers: { ...json, Origin: 'http://evil.example', 'X-Cantorio-Token': token } }, 403],
      ['another Host', { headers: { ...json, Host: `evil.example:${port}`, Origin: origin, 'X-Cantorio-Token': token } }, 421],
    ]
    for (const [label, options, status] of cases) {
      const reply = await raw(port, { ...options, body })
      assert.equal(reply.status, status, label)
      assert.equal(reply.body, '', label)
    }
    const ok = await raw(port, { headers: { ...json, Origin: origin, 'X-Cantorio-Token': token }, body })
    assert.equal(ok.status, 200)
    assert.equal(JSON.parse(ok.body).value.cantadoCount, 1)

    const protocols = `cantorio, token.${token}`
    assert.equal(await upgrade(port, { origin, protocols: 'cantorio' }), 403, 'socket without a token')
    assert.equal(await upgrade(port, { origin, protocols: `cantorio, token.${wrong}` }), 403, 'socket with a wrong token')
    assert.equal(await upgrade(port, { origin: 'http://evil.example', protocols }), 403, 'socket of a foreign Origin')
    assert.equal(await upgrade(port, { host: `evil.example:${port}`, origin, protocols }), 421, 'socket of another Host')
    assert.equal(await upgrade(port, { origin, protocols }), 101)

    // A page of another site in the same browser gets nothing either, even knowing the token.
    const site = await startStaticServer({ root: SITE })
    try {
      const other = await env.context.newPage()
      await other.goto(`${site.url}/robots.txt`)
      const got = await other.evaluate(async ({ origin, token }) => {
        const call = await fetch(`${origin}/__cantorio__/invoke`, {
          method: 'POST', headers: { 'X-Cantorio-Token': token, 'Content-Type': 'application/json' }, body: '{"cmd":"get_audio_status"}',
        }).then((r) => `status ${r.status}`, (e) => e.name)
        const socket = await new Promise((ok) => {
          const ws = new WebSocket(`${origin.replace('http:', 'ws:')}/__cantorio__/events`, ['cantorio', `token.${token}`])
          ws.onopen = () => ok('open')
          ws.onerror = () => ok('refused')
        })
        return { call, socket }
      }, { origin, token })
      assert.deepEqual(got, { call: 'TypeError', socket: 'refused' })
      await other.close()
    } finally {
      await site.close()
    }
  })

  test('the page\'s storage reaches the program a moment after it changes', async () => {
    const { page } = env
    await page.goto(`${env.origin}/online`)
    await page.getByTestId('search-hymn').waitFor()
    await page.waitForFunction(() => window.useNuxtApp?.().isHydrating === false)
    await page.getByRole('button', { name: 'Modo de audio: Cantado' }).click()
    await page.getByRole('menuitemcheckbox', { name: 'Instrumental' }).click()
    await page.getByRole('button', { name: 'Modo de audio: Instrumental' }).waitFor()
    await page.evaluate(() => localStorage.setItem('app-color-mode', 'light'))
    env.stored = await page.evaluate((keys) => Object.fromEntries(keys.map((k) => [k, localStorage.getItem(k)])), STORED)
    assert.equal(env.stored['cantorio-modo'], 'instrumental')
    assert.match(env.stored.cantorio_recent_hymns_v1 ?? '', new RegExp(`"number":${HYMN}\\b`), 'the hymn played above is a recent one')
    const copy = () => page.evaluate(() => window.__DESKTOP_BRIDGE__.invoke('read_window_storage'))
    let copied = null
    for (const end = Date.now() + 20000; !STORED.every((k) => copied?.keys[k] === env.stored[k]);) {
      assert.ok(Date.now() < end, `the copy did not follow: ${JSON.stringify(copied)}`)
      await new Promise((ok) => setTimeout(ok, 200))
      copied = await copy()
    }
    // The page knows which copy its storage matches, and the copy does not carry that.
    assert.equal(await page.evaluate(() => localStorage.getItem('cantorio-ventana-copia')), copied.revision)
    assert.equal('cantorio-ventana-copia' in copied.keys, false)
  })

  test('closing the window ends the program', async () => {
    env.program.close()
    assert.deepEqual(await ending(env.program), { code: 0, signal: null }, env.program.stderr())
    await assert.rejects(raw(env.port, { method: 'GET', path: '/' }), 'nothing listens any more')
  })

  test('a run that has to listen on another port opens with what the page stored', async () => {
    assert.ok(env.stored, 'the page stored its keys above')
    // The port of the run before taken by another program (which answers nothing: the old
    // page's events socket knocks on it).
    await env.page.close()
    const holder = createServer((socket) => socket.destroy())
    await new Promise((ok, fail) => holder.once('error', fail).listen(env.port, '127.0.0.1', ok))
    rmSync(env.program.record, { force: true })
    rmSync(`${env.program.record}.close`, { force: true })
    const program = await startProgram(env.dir, env.zip)
    try {
      const [, port] = TOKEN_ADDRESS.exec(program.address) ?? []
      assert.ok(port && Number(port) !== env.port, `another port: ${program.address}`)
      const page = await env.context.newPage()
      const errors = collectErrors(page)
      await page.goto(program.address)
      await page.getByTestId('search-hymn').waitFor()
      await page.waitForFunction(() => window.useNuxtApp?.().isHydrating === false)
      // A person sees the mode, the recent hymn and the colours chosen in the run before.
      await page.getByRole('button', { name: 'Modo de audio: Instrumental' }).waitFor()
      await page.getByTestId('recent-hymns').locator(`a[href="/online/${HYMN}"]`).first().waitFor()
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains('light')), true)
      assert.deepEqual(
        await page.evaluate((keys) => Object.fromEntries(keys.map((k) => [k, localStorage.getItem(k)])), STORED), env.stored)
      assert.equal(await page.evaluate(() => window.__DESKTOP_BRIDGE__?.appWindow), true, 'the bridge came back with the page')
      assert.deepEqual(errors, [])
      await page.close()
    } finally {
      program.close()
      assert.deepEqual(await ending(program), { code: 0, signal: null }, program.stderr())
      await new Promise((ok) => holder.close(ok))
    }
  })

  test('a window without the GPU when the program is told so', async () => {
    const dir = join(env.dir, 'sin-gpu')
    mkdirSync(dir)
    const program = await startProgram(dir, env.zip, { CANTORIO_DISABLE_GPU: '1' })
    try {
      assert.ok(program.argv.includes('--disable-gpu'), program.argv.join(' '))
      assert.match(program.address, TOKEN_ADDRESS)
      assert.notEqual(TOKEN_ADDRESS.exec(program.address)[2], env.token, 'a fresh token for every run')
    } finally {
      program.close()
      assert.deepEqual(await ending(program), { code: 0, signal: null }, program.stderr())
    }
  })
})
