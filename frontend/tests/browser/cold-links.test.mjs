// Every link the program hands to a person, opened as its receiver opens it: in a fresh
// browser profile, typed or scanned straight into the address bar (no page of the site open
// before). The links are read from what the pages show: the service link from its field,
// the phones' addresses and the pairing address from the operator panel's QR codes. The
// phones reach the share stand-in; a pairing link that arrives while the remote is open pairs too.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { SITE, chooseInFeatureMenu, collectErrors, newLocalContext, readHymn, setUp } from '../helpers/browser.mjs'
import { decodeQr, fakeBridge, offStatus } from '../helpers/share-operator.mjs'
import { startShareStandIn } from '../helpers/share-standin.mjs'

const env = setUp({ start: async () => ({ share: await startShareStandIn({ root: SITE }) }) })

const H1 = readHymn(1)
const H6 = readHymn(6)
const text = async (locator) => (await locator.textContent()).replace(/\s+/g, ' ').trim()

/** The site as the receiver has it: the link's path and fragment on the test's own host. */
const onLocalSite = (link) => {
  const url = new URL(link)
  return `${env.share.url}${url.pathname}${url.hash}`
}

/** A fresh profile with one page, the way a person's own browser opens a link. */
async function fresh(url, options = {}) {
  const context = await newLocalContext(env.browser, { viewport: { width: 1280, height: 900 }, ...options })
  const page = await context.newPage()
  const errors = collectErrors(page)
  await page.goto(url)
  return { context, page, errors }
}

async function addByKeypad(page, number) {
  for (const d of String(number)) await page.locator(`[data-testid=add-hymns] [data-key="${d}"]`).click()
  await page.getByTestId('keypad-status').filter({ hasText: readHymn(number).title }).waitFor()
  await page.locator('[data-testid=add-hymns] [data-key=abrir]').click()
  await page.locator(`[data-testid=service-item][data-number="${number}"]`).last().waitFor()
}

describe('the service link', () => {
  test('opened cold it shows the service received, which is then kept', async () => {
    const sender = await fresh(`${env.share.url}/culto`)
    await sender.page.getByTestId('service-page').waitFor()
    await sender.page.getByTestId('service-title').fill('Culto de la mañana')
    await addByKeypad(sender.page, 1)
    await addByKeypad(sender.page, 6)
    await sender.page.getByTestId('service-copy-link').click()
    const link = await sender.page.getByTestId('service-link').inputValue()
    assert.match(link, /\/culto#importar=[A-Za-z0-9_-]+$/)
    await sender.context.close()

    const { context, page, errors } = await fresh(onLocalSite(link))
    await page.getByTestId('service-received').waitFor()
    assert.equal(await text(page.getByTestId('received-title')), 'Culto de la mañana')
    assert.deepEqual((await page.getByTestId('received-item').allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim()), [
      `1 ${H1.title} — Todas las estrofas`,
      `6 ${H6.title} — Solo coro`,
    ])
    await page.getByTestId('received-keep').click()
    assert.equal(await page.getByTestId('service-title').inputValue(), 'Culto de la mañana')
    assert.equal(await page.evaluate(() => location.hash), '')
    await page.reload()
    await page.getByTestId('shelf-service').first().waitFor()
    assert.deepEqual(await page.getByTestId('service-item').evaluateAll((els) => els.map((e) => Number(e.dataset.number))), [1, 6])
    assert.deepEqual(errors, [])
    await context.close()
  })
})

describe('the phones\' links', () => {
  /** The operator's panel with sharing on, its network at the stand-in's address; the codes it shows. */
  async function operatorCodes() {
    const network = { address: '127.0.0.1', label: 'Wi-Fi', interface: 'wlp2s0', url: `${env.share.url}/sala` }
    const port = Number(new URL(env.share.url).port)
    const context = await newLocalContext(env.browser, { viewport: { width: 1280, height: 900 } })
    await context.addInitScript(fakeBridge, { share: offStatus({ enabled: true, port, addresses: [network] }), trackUrl: '', onStatus: {} })
    await context.addInitScript((url) => { window.__fake.pairUrl = url }, env.share.newPairingKey())
    const page = await context.newPage()
    await page.goto(`${env.share.url}/online`)
    await chooseInFeatureMenu(page, 'Compartir en la red')
    const panel = page.getByTestId('network-share-panel')
    const sala = await decodeQr(panel.getByTestId('share-network').first().getByTestId('share-qr'))
    const escenario = await text(panel.getByTestId('share-address-escenario'))
    await panel.getByRole('button', { name: 'Emparejar un control remoto' }).click()
    const control = await decodeQr(panel.getByTestId('share-pairing').getByTestId('share-qr'))
    await context.close()
    return { sala, escenario, control }
  }

  test('/sala, /escenario and the pairing code, each opened cold on a phone', async () => {
    env.share.setPin('')
    env.share.publish({ hymn: 97, lyrics: '97', position: 5.1, at: env.share.now(), playing: false, duration: 30, black: false, showLyrics: true, colorMode: 'dark' }, 'cantado')
    const codes = await operatorCodes()
    assert.equal(codes.sala, `${env.share.url}/sala`)
    assert.equal(codes.escenario, `${env.share.url}/escenario`)
    assert.match(codes.control, /\/control#pair=[0-9a-f]{32}$/)
    const phone = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true }

    const sala = await fresh(codes.sala, phone)
    await sala.page.getByTestId('sala').and(sala.page.locator('[data-screen=hymn]')).waitFor()
    assert.match(await sala.page.getByTestId('lyric-block').innerText(), /^¡Aleluya, gloria a Dios!/)
    const escenario = await fresh(codes.escenario, phone)
    await escenario.page.getByTestId('lyric-line').first().waitFor()

    const control = await fresh(codes.control, phone)
    await control.page.getByText('Esperando la confirmación del operador…').waitFor()
    assert.equal(new URL(control.page.url()).hash, '', 'the one-time key left the address')
    const [device] = env.share.pendingDevices()
    env.share.answerPairing(device, true)
    await control.page.getByTestId('control-hymn').filter({ hasText: '97' }).waitFor()
    for (const opened of [sala, escenario, control]) {
      assert.deepEqual(opened.errors, [])
      await opened.context.close()
    }
  })

  test('a pairing link opened while the remote is already open pairs it', async () => {
    const { context, page } = await fresh(`${env.share.url}/control`, { viewport: { width: 390, height: 844 } })
    await page.getByText('Este control no está emparejado').waitFor()
    const address = env.share.newPairingKey()
    // Only the fragment changes: the same page stays open.
    await page.goto(address)
    await page.getByText('Esperando la confirmación del operador…').waitFor()
    assert.equal(new URL(page.url()).hash, '')
    const [device] = env.share.pendingDevices()
    env.share.answerPairing(device, true)
    await page.getByTestId('control-hymn').waitFor()
    await context.close()
  })
})
