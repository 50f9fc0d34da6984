// The operator's side of network sharing on the built site, with a scripted desktop bridge
// installed before any page script (as the shell does): the "Compartir en la red" button in
// the desktop program only, the panel's switch, networks with their QR codes (read back from
// a screenshot), phones connected, pairing and paired remotes, the PIN, the firewall note and
// a port that could not be opened; in the presenter, a remote's actions moving it and the
// published states reaching the shell while sharing is on, and only then.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { AUTOPLAY_ARGS, SITE, chooseInFeatureMenu, collectErrors, newLocalContext, readHymn, readSequence, setUp } from '../helpers/browser.mjs'
import { startRecordingsServer } from '../helpers/recordings-server.mjs'
import { startSiteWithAudio } from '../helpers/audio-server.mjs'
import { decodeQr, fakeBridge, offStatus } from '../helpers/share-operator.mjs'

// The shortest hymn of the sample, with its recording; and one the remote asks for by number.
const HYMN = 538
const OTHER = 372
const record = readHymn(HYMN)
const sequence = readSequence(HYMN)

const env = setUp({
  start: async () => {
    const audio = await startRecordingsServer({ hymns: [HYMN] })
    return { audio, site: await startSiteWithAudio({ root: SITE, audio }) }
  },
  args: AUTOPLAY_ARGS,
})

const WIFI = { address: '192.168.1.20', label: 'Wi-Fi', interface: 'wlp2s0', url: 'http://192.168.1.20:47614/sala' }
const WIRED = { address: '10.20.0.7', label: 'Ethernet', interface: 'enp3s0', url: 'http://10.20.0.7:47614/sala' }
const DEVICE_A = 'a1'.repeat(16)
const DEVICE_B = 'b2'.repeat(16)
const PAIR_URL = `http://192.168.1.20:47614/control#pair=${'c3'.repeat(16)}`

async function openDesktop(path, { share = offStatus(), onStatus = { port: 47614, addresses: [WIFI, WIRED] } } = {}) {
  const context = await newLocalContext(env.browser)
  const trackUrl = `${env.audio.url}/cantado/${encodeURIComponent(record.mp3Filename)}?library`
  await context.addInitScript(fakeBridge, { share, trackUrl, onStatus })
  await context.addInitScript((url) => { window.__fake.pairUrl = url }, PAIR_URL)
  const page = await context.newPage()
  const errors = collectErrors(page)
  await page.goto(env.site.url + path)
  await page.waitForFunction(() => window.useNuxtApp?.().isHydrating === false)
  return { context, page, errors }
}

const calls = (page, cmd) => page.evaluate((c) => window.__fake.calls.filter(([name]) => name === c).map(([, args]) => args), cmd)
const text = (locator) => locator.textContent().then((t) => t.trim().replace(/\s+/g, ' '))

async function openPanel(page) {
  await chooseInFeatureMenu(page, 'Compartir en la red')
  await page.getByTestId('network-share-panel').waitFor()
  return page.getByTestId('network-share-panel')
}

// The menu's items, opened and closed again.
async function menuItems(page, scope = page) {
  await scope.getByTestId('door-menu').click()
  await page.getByRole('menuitem').first().waitFor()
  const names = (await page.getByRole('menuitem').allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim())
  await page.keyboard.press('Escape')
  await page.getByRole('menuitem').first().waitFor({ state: 'detached' })
  return names
}

describe('the menu item', () => {
  test('outside the desktop program neither the finder\'s menu nor the presenter\'s has it', async () => {
    const context = await newLocalContext(env.browser)
    const page = await context.newPage()
    await page.goto(env.site.url + '/online')
    await page.getByTestId('search-hymn').waitFor()
    await page.waitForFunction(() => window.useNuxtApp?.().isHydrating === false)
    assert.ok(!(await menuItems(page)).includes('Compartir en la red'))
    await page.evaluate((n) => window.useNuxtApp().$router.push(`/online/${n}`), HYMN)
    await page.getByTestId('projection-controls').waitFor()
    assert.ok(!(await menuItems(page)).includes('Compartir en la red'))
    await context.close()
  })

  test('in the desktop program both have it, and it asks the shell for the status once', async () => {
    const { context, page, errors } = await openDesktop('/online')
    await page.getByTestId('door-menu').waitFor()
    assert.ok((await menuItems(page)).includes('Compartir en la red'))
    await page.evaluate((n) => window.useNuxtApp().$router.push(`/online/${n}`), HYMN)
    await page.getByTestId('player-buttons').waitFor()
    assert.ok((await menuItems(page)).includes('Compartir en la red'))
    assert.equal((await calls(page, 'network_share_status')).length, 1)
    assert.deepEqual(errors, [])
    await context.close()
  })
})

describe('the panel', () => {
  test('off by default; on: each network with its label, address, QR code and views; the phones connected', async () => {
    const { context, page, errors } = await openDesktop('/online')
    const panel = await openPanel(page)
    const toggle = panel.getByRole('switch')
    assert.equal(await toggle.getAttribute('aria-checked'), 'false')
    assert.equal(await panel.getByTestId('share-network').count(), 0)

    await toggle.click()
    await panel.getByTestId('share-network').nth(1).waitFor()
    assert.deepEqual(await calls(page, 'network_share_set_enabled'), [{ enabled: true }])
    assert.equal(await toggle.getAttribute('aria-checked'), 'true')

    const networks = panel.getByTestId('share-network')
    const expected = [
      ['Wi-Fi', 'http://192.168.1.20:47614/sala', 'http://192.168.1.20:47614/escenario'],
      ['Ethernet', 'http://10.20.0.7:47614/sala', 'http://10.20.0.7:47614/escenario'],
    ]
    for (const [i, [label, sala, escenario]] of expected.entries()) {
      const n = networks.nth(i)
      assert.equal(await text(n.getByTestId('share-network-label')), label)
      assert.equal(await text(n.getByTestId('share-address')), sala)
      assert.equal(await text(n.getByTestId('share-address-escenario')), escenario)
      assert.equal(await decodeQr(n.getByTestId('share-qr')), sala, `${label}: the QR code holds the address shown`)
    }

    assert.equal(await text(panel.getByTestId('share-connected')), '0 teléfonos conectados')
    await page.evaluate(() => window.__fake.setShare({ connected: { sala: 1, escenario: 0, control: 0 } }))
    await panel.getByText('1 teléfono conectado', { exact: true }).waitFor()
    await page.evaluate(() => window.__fake.setShare({ connected: { sala: 4, escenario: 2, control: 1 } }))
    await panel.getByText('7 teléfonos conectados', { exact: true }).waitFor()

    // Off again: no addresses left on show.
    await toggle.click()
    await page.waitForFunction(() => !document.querySelector('[data-testid=share-network]'))
    assert.deepEqual(await calls(page, 'network_share_set_enabled'), [{ enabled: true }, { enabled: false }])
    assert.deepEqual(errors, [])
    await context.close()
  })

  test('sharing remembered on by the shell shows on at start; the firewall note with its step; the port error', async () => {
    const step = 'sudo ufw allow 47614/tcp'
    const { context, page } = await openDesktop('/online', {
      share: offStatus({ enabled: true, port: 47614, addresses: [WIFI], firewall: { message: 'El cortafuegos del sistema bloquea a los teléfonos.', step } }),
    })
    const panel = await openPanel(page)
    assert.equal(await panel.getByRole('switch').getAttribute('aria-checked'), 'true')
    assert.equal(await text(panel.getByTestId('share-firewall').locator('p')), 'El cortafuegos del sistema bloquea a los teléfonos.')
    assert.equal(await text(panel.getByTestId('share-firewall-step')), step)
    assert.equal(await panel.getByTestId('share-error').count(), 0)

    await page.evaluate(() => window.__fake.setShare({ enabled: false, port: null, addresses: [], firewall: null, error: 'No se pudo abrir el puerto 47614: dirección en uso' }))
    await panel.getByTestId('share-error').waitFor()
    assert.equal(await text(panel.getByTestId('share-error')), 'No se pudo abrir el puerto 47614: dirección en uso')
    assert.equal(await panel.getByTestId('share-firewall').count(), 0)
    assert.equal(await panel.getByRole('switch').getAttribute('aria-checked'), 'false')
    await context.close()
  })

  test('remotes: a request allowed and one refused in the panel, "Quitar", the pairing QR, the PIN', async () => {
    const { context, page, errors } = await openDesktop('/online', {
      share: offStatus({ enabled: true, port: 47614, addresses: [WIFI], remotes: [{ device: DEVICE_A, name: 'Teléfono de Ana', paired: 1 }] }),
    })
    const panel = await openPanel(page)
    await page.evaluate(([a, b]) => window.__fake.setShare({ pending: [{ device: a, name: 'Tableta del coro' }, { device: b, name: 'Móvil' }] }), ['ff'.repeat(16), DEVICE_B])
    const pending = panel.getByTestId('share-pending')
    await pending.nth(1).waitFor()
    assert.equal(await text(pending.first().getByTestId('share-pending-name')), 'Tableta del coro pide emparejarse')
    assert.deepEqual(await pending.first().getByRole('button').allTextContents(), ['Rechazar', 'Permitir'])
    // The corner prompt stays away while the panel shows the same request.
    assert.equal(await page.getByTestId('share-pairing-prompt').count(), 0)

    await pending.first().getByRole('button', { name: 'Permitir' }).click()
    await panel.getByText('Tableta del coro', { exact: true }).waitFor()
    await pending.first().getByRole('button', { name: 'Rechazar' }).click()
    await page.waitForFunction(() => !document.querySelector('[data-testid=share-pending]'))
    assert.deepEqual(await calls(page, 'network_share_answer_pairing'), [{ device: 'ff'.repeat(16), accept: true }, { device: DEVICE_B, accept: false }])
    assert.deepEqual(await panel.getByTestId('share-remote-name').allTextContents(), ['Teléfono de Ana', 'Tableta del coro'])
    assert.equal(await panel.getByTestId('share-remote').getByRole('button', { name: /^Quitar / }).count(), 2)

    await panel.getByRole('button', { name: 'Quitar Teléfono de Ana' }).click()
    await page.waitForFunction(() => document.querySelectorAll('[data-testid=share-remote]').length === 1)
    assert.deepEqual(await calls(page, 'network_share_revoke'), [{ device: DEVICE_A }])

    await panel.getByRole('button', { name: 'Emparejar un control remoto' }).click()
    const pairing = panel.getByTestId('share-pairing')
    await pairing.waitFor()
    assert.equal(await decodeQr(pairing.getByTestId('share-qr')), PAIR_URL)
    // The address in words too, for a camera that cannot read it.
    assert.equal(await text(pairing.getByTestId('share-pairing-address')), PAIR_URL)
    // Its one use taken (the remote asks to pair): the QR goes, the button comes back.
    await page.evaluate((d) => window.__fake.setShare({ pending: [{ device: d, name: 'Móvil nuevo' }] }), 'd4'.repeat(16))
    await pairing.waitFor({ state: 'detached' })
    await panel.getByTestId('share-pair').waitFor()
    await pending.first().getByRole('button', { name: 'Permitir' }).click()
    await page.waitForFunction(() => !document.querySelector('[data-testid=share-pending]'))

    // What the PIN keeps out, and what does better.
    assert.match(await text(panel.getByTestId('share-pin-note')), /aparta a los curiosos.*controles remotos emparejados/)
    // PIN: a wrong one stays here with the rule; a good one goes to the shell; then removed.
    await panel.getByTestId('share-pin-input').fill('12')
    await panel.getByRole('button', { name: 'Poner PIN' }).click()
    await panel.getByText('El PIN debe tener de 4 a 8 cifras').waitFor()
    await panel.getByTestId('share-pin-input').fill('4321')
    await panel.getByRole('button', { name: 'Poner PIN' }).click()
    await panel.getByTestId('share-pin-on').waitFor()
    await panel.getByRole('button', { name: 'Quitar PIN' }).click()
    await page.waitForFunction(() => !document.querySelector('[data-testid=share-pin-on]'))
    assert.deepEqual(await calls(page, 'network_share_set_pin'), [{ pin: '4321' }, { pin: '' }])
    assert.deepEqual(errors, [])
    await context.close()
  })
})

describe('the presenter', () => {
  const published = (page) => calls(page, 'network_share_publish')
  // `test(args, value)` runs in the page: a state sent with `network_share_publish` that passes it.
  const waitPublished = (page, test, value = null) => page.waitForFunction(([src, v]) => {
    const match = new Function('a', 'v', `return (${src})(a, v)`)
    return window.__fake.calls.some(([c, a]) => c === 'network_share_publish' && match(a, v))
  }, [test.toString(), value])

  async function presenter() {
    const opened = await openDesktop(`/online/${HYMN}`, { share: offStatus() })
    await opened.page.getByTestId('door-menu').waitFor()
    await opened.page.waitForFunction(() => document.querySelector('[data-testid=audio]').duration > 0, null, { timeout: 20000 })
    return opened
  }

  test('a pairing request shows with the panel closed; "Permitir" and "Rechazar" answer it', async () => {
    const { context, page } = await presenter()
    for (const [device, accept, button] of [[DEVICE_A, true, 'Permitir'], [DEVICE_B, false, 'Rechazar']]) {
      await page.evaluate((d) => window.__fake.setShare({ pending: [{ device: d, name: 'Móvil de Luis' }] }), device)
      const prompt = page.getByTestId('share-pairing-prompt')
      await prompt.waitFor()
      assert.equal(await text(prompt.getByTestId('share-pairing-name')), 'Móvil de Luis')
      // In the window's corner, clear of the toolbar and its buttons.
      const box = await prompt.boundingBox()
      const toolbar = await page.getByTestId('player-buttons').boundingBox()
      assert.ok(box.y > toolbar.y + toolbar.height && box.y + box.height <= page.viewportSize().height, JSON.stringify({ box, toolbar }))
      await prompt.getByRole('button', { name: button }).click()
      await prompt.waitFor({ state: 'detached' })
      assert.deepEqual((await calls(page, 'network_share_answer_pairing')).at(-1), { device, accept })
    }
    await context.close()
  })

  test('states reach the shell only while on; remote actions move the presenter; leaving sends the neutral state', async () => {
    const { context, page, errors } = await presenter()
    // Off: the presenter publishes (playing, its duration) but nothing goes to the network.
    await page.waitForFunction(() => !document.querySelector('[data-testid=audio]').paused)
    await page.getByTestId('btn-play').click()
    assert.deepEqual(await published(page), [])

    const panel = await openPanel(page)
    await panel.getByRole('switch').click()
    // At once the current state, with the listening mode.
    await waitPublished(page, (a, hymn) => a.state.hymn === hymn && a.mode === 'cantado', HYMN)
    await page.keyboard.press('Escape')
    await panel.waitFor({ state: 'detached' }).catch(() => {})

    // "next": the presenter seeks to the next screen's start, as its own step would.
    const before = await page.evaluate(() => document.querySelector('[data-testid=audio]').currentTime)
    const target = sequence.find((e) => e.timestamp > before + 0.01).timestamp
    await page.evaluate(() => window.__fake.emit('network-share://remote', { action: 'next', device: 'x' }))
    await page.waitForFunction((t) => Math.abs(document.querySelector('[data-testid=audio]').currentTime - t) < 0.01, target)
    await page.waitForFunction((t) => window.__fake.calls.some(([c, a]) => c === 'network_share_publish' && Math.abs(a.state.position - t) < 0.05), target)

    // "black": published black, as the "Pantalla negra" button would.
    await page.evaluate(() => window.__fake.emit('network-share://remote', { action: 'black', device: 'x' }))
    await waitPublished(page, (a) => a.state.black === true)

    // The listening mode changed from the remote goes out with the state.
    await page.evaluate(() => window.__fake.emit('network-share://remote', { action: 'mode', mode: 'instrumental', device: 'x' }))
    await page.waitForFunction(() => document.querySelector('[data-testid=mode-instrumental]')?.getAttribute('aria-pressed') === 'true')
    await waitPublished(page, (a) => a.mode === 'instrumental')

    // Hymn by number: the presenter of that hymn; the one left behind sends the neutral state.
    const count = (await published(page)).length
    await page.evaluate((n) => window.__fake.emit('network-share://remote', { action: 'hymn', number: n, device: 'x' }), OTHER)
    await page.waitForURL(new RegExp(`/online/${OTHER}$`))
    await page.getByText(readHymn(OTHER).title).first().waitFor()
    const after = (await published(page)).slice(count)
    assert.ok(after.some((a) => a.state.hymn === null), 'the neutral state between hymns')
    await waitPublished(page, (a, other) => a.state.hymn === other, OTHER)

    // Off: nothing more goes out.
    await openPanel(page)
    await page.getByTestId('network-share-panel').getByRole('switch').click()
    await page.waitForFunction(() => window.__fake.calls.some(([c, a]) => c === 'network_share_set_enabled' && a.enabled === false))
    const offCount = (await published(page)).length
    await page.keyboard.press('Escape')
    await page.evaluate(() => window.__fake.emit('network-share://remote', { action: 'black', device: 'x' }))
    await page.getByTestId('btn-back').click()
    await page.waitForURL(new RegExp(`/online/${HYMN}$`))
    await page.waitForFunction(() => !document.querySelector('[data-testid=audio]').paused)
    assert.equal((await published(page)).length, offCount)
    assert.deepEqual(errors, [])
    await context.close()
  })
})
