// Sharing on the church's network end to end: the real app-window program (as in
// app-window.test.mjs) with a pack imported, its operator page in Chromium turning sharing on,
// and other Chromium pages as the phones, reaching the program's network server on 127.0.0.1:
// the congregation's words and lit word following the presenter, the musicians' PIN, a remote
// paired, obeyed (its keypad opening a hymn by number) and revoked, and the server's refusals
// of what no page of its own sends.
import assert from 'node:assert/strict'
import { request } from 'node:http'
import { connect } from 'node:net'
import { after, before, describe, test } from 'node:test'
import { chooseInFeatureMenu, newLocalContext, pausePresenterAt, readCues, readHymn } from '../helpers/browser.mjs'
import { STEREO } from '../helpers/packs.mjs'
import { importPack, startProgramWithBrowser, stopProgram, turnSharingOn } from '../helpers/app-window-program.mjs'

const HYMN = 538
const TRACK = readHymn(HYMN).mp3Filename
// The hymn the remote's keypad asks for: its first word is sung at 5 s of its recording.
const KEYED = 100

/** The status line's code of a WebSocket upgrade to the phones' socket, on a plain socket. */
function upgrade(port, { host, origin }) {
  return new Promise((ok, fail) => {
    const socket = connect(port, '127.0.0.1', () => {
      socket.write([
        'GET /__cantorio__/red HTTP/1.1', `Host: ${host}`, 'Upgrade: websocket', 'Connection: Upgrade',
        'Sec-WebSocket-Version: 13', 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==', `Origin: ${origin}`, '', '',
      ].join('\r\n'))
    })
    let text = ''
    socket.setTimeout(10000, () => socket.destroy(new Error('no answer')))
    socket.on('data', (d) => {
      text += d
      if (text.includes('\r\n')) {
        socket.destroy()
        ok(Number(text.split(' ')[1]))
      }
    })
    socket.on('error', fail)
  })
}

/** The status of one request to the network server. */
function status(port, method, path) {
  return new Promise((ok, fail) => {
    const req = request({ host: '127.0.0.1', port, method, path, headers: { 'Content-Length': 0 } }, (res) => {
      res.resume()
      res.on('end', () => ok(res.statusCode))
    })
    req.on('error', fail)
    req.end()
  })
}

/** The messages a socket of the phones' page gets after sending `messages`, until it closes or `ms` pass. */
async function exchange(port, messages, ms = 3000) {
  const socket = new WebSocket(`ws://127.0.0.1:${port}/__cantorio__/red`, { headers: { Origin: `http://127.0.0.1:${port}` } })
  const received = []
  let closed = null
  socket.addEventListener('message', (e) => received.push(JSON.parse(e.data)))
  const ended = new Promise((ok) => socket.addEventListener('close', (e) => { closed = e.code; ok() }))
  await new Promise((ok, fail) => { socket.addEventListener('open', ok); socket.addEventListener('error', fail) })
  for (const m of messages) socket.send(typeof m === 'string' ? m : JSON.stringify(m))
  await Promise.race([ended, new Promise((ok) => setTimeout(ok, ms))])
  socket.close()
  return { received, closed }
}

const currentWord = (page) => page.evaluate(() => {
  const words = [...document.querySelectorAll('.lyric-word')]
  const i = words.findIndex((w) => w.getAttribute('aria-current') === 'true')
  return i < 0 ? null : { index: i, text: words[i].textContent.trim() }
})

describe('sharing on the network', () => {
  const env = {}
  before(async () => {
    // A 44.1 kHz stereo recording: the other encoding the app-window test does not use.
    Object.assign(env, await startProgramWithBrowser('cantorio-network-share-', [TRACK, readHymn(KEYED).mp3Filename], { format: STEREO }))
    env.origin = new URL(env.program.address).origin
    env.operator = await (await newLocalContext(env.browser)).newPage()
    await importPack(env.operator, env.program.address)
    env.phones = await newLocalContext(env.browser, { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true })
  })
  after(() => stopProgram(env))

  test('the operator turns sharing on: an address and a code per network, and the phones counted', async () => {
    const page = env.operator
    const shown = await turnSharingOn(page)
    env.port = shown.port
    // The addresses are this machine's own; the test reads them and never sends to them.
    for (const a of shown.addresses) {
      assert.equal(a.url, `http://${a.address}:${env.port}/sala`)
      assert.ok(['Wi-Fi', 'Ethernet', 'Red'].includes(a.label), a.label)
    }
    const listed = await page.getByTestId('share-address').allTextContents()
    for (const a of shown.addresses) assert.ok(listed.some((t) => t.includes(a.url)), `${a.url} in ${listed}`)
    assert.equal(await page.getByTestId('share-qr').count() >= shown.addresses.length, true)
    await page.getByTestId('share-connected').filter({ hasText: '0 teléfonos conectados' }).waitFor()
    env.sala = await env.phones.newPage()
    await env.sala.goto(`http://127.0.0.1:${env.port}/sala`)
    await page.getByTestId('share-connected').filter({ hasText: '1 teléfono conectado' }).waitFor()
    await page.keyboard.press('Escape')
  })

  test('a phone follows the presenter: the hymn, its words and the lit word of the projector', async () => {
    const page = env.operator
    await page.goto(`${env.origin}/online/${HYMN}`)
    await page.getByTestId('play-hymn').waitFor()
    await page.waitForFunction(() => {
      const a = document.querySelector('[data-testid=audio]')
      return a && !a.paused && a.currentTime > 2
    }, null, { timeout: 30000 })
    const sala = env.sala
    await sala.locator('[data-testid=sala][data-screen=hymn]').waitFor({ timeout: 20000 })
    await sala.waitForFunction(() => document.querySelector('.lyric-word[aria-current=true]'), null, { timeout: 20000 })
    // Paused at a known moment, the phone lights the operator's word.
    // The title card holds the first seconds of this hymn; its words are sung from 6 s.
    await pausePresenterAt(page, 7)
    const expected = await currentWord(page)
    assert.ok(expected, 'the presenter lights a word at 7 s')
    await sala.waitForFunction((want) => {
      const words = [...document.querySelectorAll('.lyric-word')]
      return words.findIndex((w) => w.getAttribute('aria-current') === 'true') === want
    }, expected.index, { timeout: 20000 })
    assert.deepEqual(await currentWord(sala), expected)
  })

  test('the musicians\' view asks for the operator\'s PIN', async () => {
    const page = env.operator
    await chooseInFeatureMenu(page, 'Compartir en la red')
    await page.getByTestId('share-pin-input').fill('4821')
    await page.getByRole('button', { name: 'Poner PIN' }).click()
    await page.getByTestId('share-pin-on').waitFor()
    await page.keyboard.press('Escape')
    const stage = await env.phones.newPage()
    await stage.goto(`http://127.0.0.1:${env.port}/escenario`)
    await stage.getByTestId('pin-input').fill('1111')
    await stage.getByRole('button', { name: 'Entrar' }).click()
    await stage.getByText('PIN incorrecto').waitFor({ timeout: 20000 })
    assert.equal(await stage.getByTestId('stage-verse').count(), 0)
    await stage.getByTestId('pin-input').fill('4821')
    await stage.getByRole('button', { name: 'Entrar' }).click()
    await stage.getByTestId('stage-verse').waitFor({ timeout: 40000 })
    assert.match(await stage.getByTestId('stage-hymn').innerText(), new RegExp(`^${HYMN} · `))
    await stage.close()
  })

  test('a remote pairs with the operator\'s consent and blacks the screen', async () => {
    const page = env.operator
    const { key } = await page.evaluate(() => window.__DESKTOP_BRIDGE__.invoke('network_share_new_pairing_key'))
    const remote = await env.phones.newPage()
    env.remote = remote
    await remote.goto(`http://127.0.0.1:${env.port}/control#pair=${key}`)
    await remote.getByText('Esperando la confirmación del operador…').waitFor()
    const prompt = page.getByTestId('share-pairing-prompt')
    await prompt.waitFor({ timeout: 20000 })
    await prompt.getByRole('button', { name: 'Permitir' }).click()
    await remote.getByTestId('control-hymn').filter({ hasText: String(HYMN) }).waitFor({ timeout: 20000 })
    assert.equal(new URL(remote.url()).hash, '', 'the key left the address')

    await remote.getByRole('button', { name: 'Negro' }).click()
    await env.sala.getByTestId('audience-black').waitFor({ timeout: 20000 })
    await remote.getByRole('button', { name: 'Negro' }).click()
    await env.sala.getByTestId('audience-black').waitFor({ state: 'detached', timeout: 20000 })
  })

  test('the remote\'s keypad opens a hymn by number: the presenter opens it and the phones follow', async () => {
    const { remote, sala } = env
    const keyed = readHymn(KEYED)
    const keypad = remote.getByTestId('numeric-keypad')
    for (const digit of String(KEYED)) await keypad.locator(`[data-key="${digit}"]`).click()
    await remote.getByTestId('keypad-status').filter({ hasText: keyed.title }).waitFor()
    await keypad.locator('[data-key=abrir]').click()

    const page = env.operator
    await page.waitForURL(`${env.origin}/online/${keyed.id}`, { timeout: 20000 })
    await remote.getByTestId('control-hymn').filter({ hasText: `${KEYED} · ${keyed.title}` }).waitFor({ timeout: 20000 })
    // The congregation's phone shows the new hymn's title card, then its words as they are sung.
    const card = sala.getByTestId('title-card')
    await card.filter({ hasText: keyed.title }).waitFor({ timeout: 20000 })
    assert.match((await card.innerText()).replace(/\s+/g, ' '), new RegExp(`^${KEYED} ${keyed.title}$`))
    await page.waitForFunction(() => {
      const a = document.querySelector('[data-testid=audio]')
      return a && !a.paused && a.currentTime > 1
    }, null, { timeout: 30000 })
    await pausePresenterAt(page, 6)
    const expected = await currentWord(page)
    assert.ok(expected, 'the presenter lights a word at 6 s')
    assert.equal(expected.text, readCues(KEYED).find((c) => c.start <= 6 && c.end > 6)?.word)
    await sala.waitForFunction((want) => document.querySelector('.lyric-word[aria-current=true]')?.textContent.trim() === want, expected.text, { timeout: 20000 })
    assert.deepEqual(await currentWord(sala), expected)
    const screenText = (p) => p.getByTestId('lyric-block').innerText().then((t) => t.replace(/\s+/g, ' ').trim())
    assert.equal(await screenText(sala), await screenText(page))
  })

  test('a revoked remote is told so at once', async () => {
    const page = env.operator
    await chooseInFeatureMenu(page, 'Compartir en la red')
    await page.getByTestId('share-remote').getByRole('button', { name: /^Quitar/ }).click()
    await env.remote.getByText('Este control no está emparejado').waitFor({ timeout: 20000 })
    await page.keyboard.press('Escape')
    await env.remote.close()
  })

  test('the network server refuses foreign pages, other hosts, library commands and oversized messages', async () => {
    const { port } = env
    assert.equal(await status(port, 'GET', '/__cantorio__/invoke'), 404)
    assert.equal(await status(port, 'POST', '/__cantorio__/invoke'), 405)
    assert.equal(await status(port, 'GET', '/sala'), 200)
    assert.equal(await upgrade(port, { host: `127.0.0.1:${port}`, origin: 'http://evil.example' }), 403)
    assert.equal(await upgrade(port, { host: `evil.example:${port}`, origin: `http://evil.example:${port}` }), 421)

    const library = await exchange(port, [{ cmd: 'install_audio_pack', args: {} }])
    assert.equal(library.received[0].type, 'welcome')
    assert.deepEqual(library.received.at(-1), { type: 'error', message: 'Mensaje no válido' })
    const oversized = await exchange(port, ['x'.repeat(5 * 1024)])
    assert.equal(oversized.closed, 1009)
  })
})
