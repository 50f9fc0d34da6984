// The phone pages of the network sharing in Firefox at a phone's size, against the
// program's protocol as the stand-in speaks it (tests/helpers/share-standin.mjs): /sala
// follows the operator's hymn with the word of the program's clock lit, black and the
// neutral screen; /escenario refuses a wrong PIN and shows the verse for the right one;
// /control pairs once the operator accepts and its buttons reach the program.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { SITE, readCues } from '../helpers/browser.mjs'
import { byTestId, clickButton, fill, openPage, setUpFirefox, text, waitForText, waitForWords } from '../helpers/firefox.mjs'
import { startShareStandIn } from '../helpers/share-standin.mjs'

// The program's clock runs an hour behind the phone's: a page that drew at its own time
// would be an hour into the recording.
const env = setUpFirefox({ start: async () => ({ share: await startShareStandIn({ root: SITE, clockOffsetMs: -3_600_000 }) }) })

const PHONE = { width: 390, height: 844 }
const HYMN = 97
const STAGE_HYMN = 23
const cues = readCues(HYMN)
const cueAt = (t) => cues.filter((c) => c.start <= t).at(-1)

const state = (over = {}) => ({
  hymn: HYMN, lyrics: String(HYMN), position: 0, at: env.share.now(), playing: false, duration: 30,
  black: false, showLyrics: true, colorMode: 'dark', ...over,
})

const openPhone = (path) => openPage(env.browser, `${env.share.url}${path}`, { viewport: PHONE })
const litWord = (page) => page.evaluate(() => document.querySelector('[aria-current=true]')?.textContent.trim() ?? null)
const waitLit = (page, word) => page.waitForFunction((w) => document.querySelector('[aria-current=true]')?.textContent.trim() === w, { timeout: 15_000 }, word)

/** Waits, bounded in time, until `check` holds on the stand-in's side. */
async function until(check, what, ms = 10_000) {
  const end = Date.now() + ms
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await new Promise((ok) => setTimeout(ok, 25))
  }
}

describe('/sala in Firefox', () => {
  test('the operator\'s hymn with the word of the program\'s clock lit; black; the neutral screen', async () => {
    env.share.publish(state({ position: 5.1, colorMode: 'light' }), 'cantado')
    const { context, page, errors } = await openPhone('/sala')
    await waitLit(page, cueAt(5.1).word)
    assert.equal(await page.$eval(byTestId('sala'), (e) => e.dataset.screen), 'hymn')
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('light')), true)

    // Playing, stamped with the program's clock: just past the published position.
    env.share.publish(state({ position: 4.7, at: env.share.now(), playing: true }))
    await page.waitForFunction(() => document.documentElement.classList.contains('dark'))
    const word = await page.$eval('[aria-current=true]', (e) => e.dataset.wordId)
    const start = cues.find((c) => c.id === Number(word)).start
    assert.ok(start >= 4.6 && start < 15, `the lit word starts at ${start} s`)

    env.share.publish(state({ position: 5.1, black: true }))
    await page.waitForSelector(byTestId('audience-black'))
    env.share.publish(null)
    await page.waitForSelector(byTestId('audience-neutral'))
    assert.equal(await litWord(page), null)
    assert.deepEqual(errors, [])
    await context.close()
  })
})

describe('/escenario in Firefox', () => {
  test('a wrong PIN is refused; the right one shows the verse, the next screen and the time left', async () => {
    env.share.setPin('4821')
    try {
      env.share.publish(state({ hymn: STAGE_HYMN, lyrics: String(STAGE_HYMN), position: 57, duration: 180 }))
      const { context, page } = await openPhone('/escenario')
      const pin = '#pin'
      await page.waitForSelector(pin)
      await fill(page, pin, '1111')
      await clickButton(page, 'Entrar')
      await waitForWords(page, 'PIN incorrecto')
      assert.equal(await page.$(byTestId('stage-verse')), null)

      await fill(page, pin, '4821')
      await clickButton(page, 'Entrar')
      await page.waitForSelector(byTestId('stage-verse'), { timeout: 40_000 })
      await waitForText(page, byTestId('stage-verse'), 'Estrofa 2 de 4')
      assert.match(await text(page, byTestId('stage-hymn')), /^23 · /)
      assert.equal(await text(page, byTestId('stage-time-left')), '−2:03')
      assert.match(await text(page, byTestId('stage-next')), /^siguiente/i)
      await context.close()
    } finally {
      env.share.setPin('')
    }
  })
})

describe('/control in Firefox', () => {
  test('paired once the operator accepts; the hymn by number and the buttons reach the program', async () => {
    env.share.commands.length = 0
    env.share.publish(state({ hymn: 25, lyrics: '25', position: 10, playing: true }), 'instrumental')
    const address = env.share.newPairingKey()
    const { context, page } = await openPhone(address.slice(env.share.url.length))
    await waitForWords(page, 'Esperando la confirmación del operador…')
    assert.equal(await page.evaluate(() => location.hash), '', 'the one-time key leaves the address')
    await until(() => env.share.pendingDevices().length === 1, 'the pairing request')
    const [device] = env.share.pendingDevices()
    env.share.answerPairing(device, true)

    await waitForText(page, byTestId('control-hymn'), /^25 · /)
    assert.equal(await text(page, byTestId('control-status')), 'Reproduciendo')
    for (const key of ['1', '0', '0']) await page.click(`[data-key="${key}"]`)
    await page.waitForSelector('.keypad-ready')
    await page.click('[data-key=abrir]')
    for (const name of ['Pausa', 'Siguiente', 'Negro']) await clickButton(page, name)
    const expected = [{ action: 'hymn', number: 100 }, { action: 'toggle' }, { action: 'next' }, { action: 'black' }]
    await until(() => env.share.commands.length === expected.length, 'the commands')
    assert.deepEqual(env.share.commands, expected.map((action) => ({ device, action })))
    await context.close()
  })
})
