// What the program hands to a person, opened in WebKit as an iPhone would: the service link
// copied from /culto and opened cold in another fresh profile, and the phones' pages
// (/sala, /escenario, /control with its one-time pairing address) at a phone's size against
// the share stand-in, which plays the program and hands out the pairing address.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { By } from 'selenium-webdriver'
import { SITE, readHymn } from '../helpers/browser.mjs'
import { startShareStandIn } from '../helpers/share-standin.mjs'
import { FRAME, openSession, phoneFrame, setUpWebKit, until } from '../helpers/webkit.mjs'

const env = setUpWebKit({ start: async () => ({ share: await startShareStandIn({ root: SITE }) }) })

const H1 = readHymn(1)
const H6 = readHymn(6)
const HYMN = 97

const click = (s, css) => s.driver.findElement(By.css(css)).click()

describe('the service link', () => {
  test('copied in one browser, opened cold in a fresh one: the service received, then kept', async () => {
    const sender = await openSession(env, `${env.share.url}/culto`)
    await sender.until(() => document.querySelector('[data-testid=service-title]') && window.useNuxtApp?.().isHydrating === false, 'the service page')
    await sender.driver.findElement(By.css('[data-testid=service-title]')).sendKeys('Culto de la mañana')
    for (const number of [1, 6]) {
      await click(sender, `[data-testid=add-hymns] [data-key="${number}"]`)
      await sender.until((n) => document.querySelector('[data-testid=keypad-status]')?.textContent.includes(n), 'the hymn found', 10_000, readHymn(number).title)
      await click(sender, '[data-testid=add-hymns] [data-key=abrir]')
      await sender.until((n) => document.querySelector(`[data-testid=service-item][data-number="${n}"]`), 'the hymn added', 10_000, number)
    }
    await click(sender, '[data-testid=service-copy-link]')
    const link = await sender.until(() => document.querySelector('[data-testid=service-link]')?.value, 'the link')
    assert.match(link, /\/culto#importar=[A-Za-z0-9_-]+$/)
    await sender.close()

    const url = new URL(link)
    const s = await openSession(env, `${env.share.url}${url.pathname}${url.hash}`)
    await s.until(() => document.querySelector('[data-testid=service-received]'), 'the service received')
    const shown = await s.js(() => ({
      title: document.querySelector('[data-testid=received-title]').textContent.trim(),
      items: [...document.querySelectorAll('[data-testid=received-item]')].map((e) => e.textContent.replace(/\s+/g, ' ').trim()),
    }))
    assert.deepEqual(shown, { title: 'Culto de la mañana', items: [`1 ${H1.title} — Todas las estrofas`, `6 ${H6.title} — Solo coro`] })
    await click(s, '[data-testid=received-keep]')
    await s.until(() => document.querySelector('[data-testid=service-title]')?.value === 'Culto de la mañana' && location.hash === '', 'the service kept')
    await s.close()
  })
})

describe('the phones\' pages at a phone\'s size', () => {
  const state = (over = {}) => ({
    hymn: HYMN, lyrics: String(HYMN), position: 5.1, at: env.share.now(), playing: false, duration: 30,
    black: false, showLyrics: true, colorMode: 'dark', ...over,
  })
  const inFrame = (check) => `(() => { const w = ${FRAME}; return Boolean((${check})(w, w.document)) })()`

  test('/sala shows the operator\'s screen with the sung word lit, and black; /escenario the verse', async () => {
    env.share.setPin('')
    env.share.publish(state(), 'cantado')
    const s = await openSession(env)
    await phoneFrame(s, env.share.url, '/sala')
    await s.until(inFrame((w, d) => d.querySelector('[data-testid=sala][data-screen=hymn]') && d.querySelector('[aria-current=true]')), 'the hymn on /sala')
    const view = await s.js(() => {
      const w = document.getElementById('phone').contentWindow
      const block = w.document.querySelector('[data-testid=lyric-block]')
      return { width: w.innerWidth, lyrics: block.innerText, fits: block.getBoundingClientRect().right <= w.innerWidth + 1 }
    })
    assert.equal(view.width, 390)
    assert.match(view.lyrics, /^¡Aleluya, gloria a Dios!/)
    assert.equal(view.fits, true, 'the words fit the phone')
    env.share.publish(state({ black: true }))
    await s.until(inFrame((w, d) => d.querySelector('[data-testid=audience-black]')), 'black on /sala')

    env.share.publish(state())
    await phoneFrame(s, env.share.url, '/escenario')
    await s.until(inFrame((w, d) => d.querySelector('[data-testid=stage-verse]') && d.querySelectorAll('[data-testid=lyric-line]').length > 0), 'the verse on /escenario')
    await s.close()
  })

  test('/control: the pairing address opened cold pairs once the operator accepts; one opened while it is open pairs too', async () => {
    env.share.publish(state(), 'cantado')
    const s = await openSession(env)
    const address = env.share.newPairingKey()
    await phoneFrame(s, env.share.url, address.slice(env.share.url.length))
    await s.until(inFrame((w, d) => d.body.innerText.includes('Esperando la confirmación del operador…')), 'the pairing request')
    assert.equal(await s.js(() => document.getElementById('phone').contentWindow.location.hash), '', 'the one-time key left the address')
    await until(async () => env.share.pendingDevices().length === 1, 'the request at the program')
    env.share.answerPairing(env.share.pendingDevices()[0], true)
    await s.until(inFrame((w, d) => d.querySelector('[data-testid=control-hymn]')?.textContent.startsWith('97 ·')), 'the paired remote on the published hymn')

    // Another device's remote, unpaired, gets a pairing address while it is open.
    await phoneFrame(s, env.share.url, '/control')
    await s.js(() => document.getElementById('phone').contentWindow.localStorage.removeItem('cantorio-remote'))
    await phoneFrame(s, env.share.url, '/control')
    await s.until(inFrame((w, d) => d.body.innerText.includes('Este control no está emparejado')), 'the unpaired remote')
    const again = env.share.newPairingKey()
    await s.js((hash) => { document.getElementById('phone').contentWindow.location.hash = hash }, again.slice(again.indexOf('#')))
    await s.until(inFrame((w, d) => d.body.innerText.includes('Esperando la confirmación del operador…')), 'the second pairing request')
    await until(async () => env.share.pendingDevices().length === 1, 'the second request at the program')
    env.share.answerPairing(env.share.pendingDevices()[0], true)
    await s.until(inFrame((w, d) => d.querySelector('[data-testid=control-hymn]')), 'the remote paired again')
    await s.close()
  })
})
