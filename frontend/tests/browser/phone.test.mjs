// The finder and the presenter on a phone (Chromium with a phone's viewport and touch):
// the preview icon of a card opens on the first tap, the search box's whole placeholder is
// visible, cards scrolled under the search bar never show through what is typed, the end of
// an installation does not move the finder under the finger, and no tooltip stays up
// naming what a tapped button no longer is.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { describe, test } from 'node:test'
import { AUTOPLAY_ARGS, SITE, collectErrors, setUp } from '../helpers/browser.mjs'
import { startAudioServer, startSiteWithAudio } from '../helpers/audio-server.mjs'

const PHONE = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2 }
const PLACEHOLDER = 'Buscar por número, título o letra...'

const title = (n) => JSON.parse(readFileSync(new URL(`../../data/hymns/${n}.json`, import.meta.url), 'utf8').replace(/^\uFEFF/, '')).title
const RECENT = JSON.stringify([5, 7, 9, 11].map((n, i) => ({ id: n, number: n, title: title(n), playedAt: Date.now() - i * 60000 })))

const env = setUp({
  start: async () => {
    const audio = await startAudioServer({ seconds: 60 })
    return { audio, site: await startSiteWithAudio({ root: SITE, audio }) }
  },
  args: AUTOPLAY_ARGS,
})

async function openFinder({ device = PHONE, init, arg } = {}) {
  const context = await env.browser.newContext({ locale: 'es-ES', serviceWorkers: 'block', ...device })
  await context.addInitScript((recent) => localStorage.setItem('cantorio_recent_hymns_v1', recent), RECENT)
  if (init) await context.addInitScript(init, arg)
  const page = await context.newPage()
  const errors = collectErrors(page)
  await page.goto(env.site.url + '/online')
  await page.waitForFunction(() => document.querySelector('[data-testid=result-count]')?.textContent.includes('613'))
  await page.waitForFunction(() => window.useNuxtApp?.().isHydrating === false)
  await page.evaluate(() => document.fonts.ready)
  return { context, page, errors }
}

describe('the finder on a phone', () => {
  test('a card\'s "Ver letra" opens the lyrics on the first tap', async () => {
    const { context, page } = await openFinder()
    for (const nth of [0, 3]) {
      const card = page.getByTestId('hymn-card').nth(nth)
      const number = Number(await card.getAttribute('data-number'))
      await card.getByTestId('hymn-card-preview').tap()
      const dialog = page.getByRole('dialog', { name: `Himno ${number}: ${title(number)}`, exact: true })
      await dialog.waitFor({ timeout: 3000 })
      await dialog.getByRole('button', { name: 'Cerrar' }).last().tap()
      await dialog.waitFor({ state: 'detached' })
    }
    assert.equal(await page.getByRole('tooltip').count(), 0)
    await context.close()
  })

  for (const width of [430, 390, 360, 320]) {
    test(`at ${width} px the whole placeholder of the search box is visible`, async () => {
      const { context, page } = await openFinder({ device: { ...PHONE, viewport: { width, height: 800 } } })
      const fit = await page.evaluate(() => {
        const input = document.querySelector('#searchHymn')
        const style = getComputedStyle(input, '::placeholder')
        const ctx = document.createElement('canvas').getContext('2d')
        ctx.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`
        const cs = getComputedStyle(input)
        const room = input.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight)
        return { placeholder: input.placeholder, text: ctx.measureText(input.placeholder).width, room, size: parseFloat(style.fontSize), typed: parseFloat(cs.fontSize) }
      })
      assert.equal(fit.placeholder, PLACEHOLDER)
      assert.ok(fit.text <= fit.room, `the placeholder needs ${fit.text.toFixed(1)} px of ${fit.room} px`)
      assert.ok(fit.size >= 12, `placeholder font ${fit.size} px`)
      assert.equal(fit.typed, 16, 'typed text keeps its size')
      await context.close()
    })
  }

  test('cards scrolled under the search bar never show through the typed digits', async () => {
    const { context, page } = await openFinder()
    await page.evaluate(() => window.scrollTo(0, 900))
    await page.keyboard.press('1')
    await page.waitForFunction(() => !document.querySelector('[data-testid=searching]'))
    await page.evaluate(() => window.scrollTo(0, 700))
    await page.waitForTimeout(200)
    const found = await page.evaluate(() => {
      const input = document.querySelector('#searchHymn')
      const r = input.getBoundingClientRect()
      const opaque = (el) => {
        const m = getComputedStyle(el).backgroundColor.match(/rgba?\(([^)]+)\)/)
        const parts = m ? m[1].split(/[\s,/]+/).filter(Boolean) : []
        return parts.length === 3 || (parts.length === 4 && Number(parts[3]) === 1)
      }
      const results = []
      // Points along the typed text, where the digits stand.
      for (const x of [r.left + 10, r.left + 30, r.left + r.width / 2]) {
        const stack = document.elementsFromPoint(x, r.top + r.height / 2)
        const card = stack.findIndex((el) => el.closest('[data-testid=hymn-card], [data-testid=recent-hymns]'))
        const cover = stack.findIndex(opaque)
        results.push({ x: Math.round(x), card, cover })
      }
      return results
    })
    for (const { x, card, cover } of found) {
      assert.ok(card >= 0, `a card lies under the bar at x ${x}`)
      assert.ok(cover >= 0 && cover < card, `an opaque layer covers the card at x ${x}: ${JSON.stringify(found)}`)
    }
    await context.close()
  })
})

// The desktop shell's bridge, played by the test: a library without tracks; an import
// whose end the test decides.
function shellBridge() {
  const fake = { handlers: [], pending: null }
  window.__fake = fake
  const none = { ready: false, cantadoCount: 0, instrumentalCount: 0, acapellaCount: 0, totalCount: 0, installedBytes: 0, targetDir: '/home/u/cantorio', foundDownloadZip: null }
  window.__DESKTOP_BRIDGE__ = {
    invoke(cmd) {
      if (cmd === 'get_audio_status') return Promise.resolve(fake.status ?? none)
      return new Promise((resolve) => { fake.pending = resolve })
    },
    listen(event, handler) {
      fake.handlers.push(handler)
      return Promise.resolve(() => Promise.resolve())
    },
    open: () => Promise.resolve('/media/usb/cantorio-audios.zip'),
  }
  fake.finish = () => {
    fake.status = { ...none, ready: true, cantadoCount: 613, instrumentalCount: 613, acapellaCount: 613, totalCount: 1839, installedBytes: 3.6e9 }
    fake.pending(fake.status)
  }
}

describe('the end of an installation', () => {
  test('does not move the finder under the finger; the room is given back unseen once scrolled past', async () => {
    const { context, page } = await openFinder({ init: shellBridge })
    await page.getByTestId('desktop-audio-panel').waitFor()
    await page.getByTestId('import-from-disk').tap()
    await page.waitForFunction(() => document.querySelector('[data-testid=import-from-disk]')?.disabled)
    const seeAll = page.getByRole('button', { name: 'Ver todos (4)' })
    const before = await seeAll.boundingBox()
    await page.evaluate(() => window.__fake.finish())
    await page.getByTestId('desktop-audio-ready').waitFor()
    await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))))
    assert.deepEqual(await seeAll.boundingBox(), before, '"Ver todos" stays where the finger is')
    await seeAll.tap()
    await page.getByRole('dialog', { name: 'Himnos recientes' }).waitFor()
    await page.keyboard.press('Escape')
    await page.getByRole('dialog').waitFor({ state: 'detached' })

    // Scrolled past the panel, its spare room goes away without moving what is on screen.
    const card = page.getByTestId('hymn-card').nth(3)
    const cardBefore = await card.boundingBox()
    const moved = await page.evaluate(() => {
      const y = window.scrollY
      window.scrollTo(0, y + 600)
      return window.scrollY - y
    })
    await page.waitForFunction(() => !document.querySelector('[data-testid=keep-height]')?.style.minHeight)
    await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))))
    const cardAfter = await card.boundingBox()
    assert.ok(Math.abs(cardAfter.y - (cardBefore.y - moved)) <= 1, `the card moved by the scroll only: ${cardBefore.y} → ${cardAfter.y} after ${moved}`)
    await context.close()
  })
})

describe('tooltips on a phone', () => {
  // Buttons that change when tapped, or take the page away: on a touch screen none carries
  // a title that could stay up naming what it was; they keep their names (aria-label).
  test('the presenter\'s and the projection\'s buttons carry no title; with a mouse they do', async () => {
    for (const [device, titled] of [[PHONE, false], [{ viewport: { width: 1280, height: 800 } }, true]]) {
      const { context, page } = await openFinder({ device })
      await page.evaluate(() => window.useNuxtApp().$router.push('/online/25'))
      await page.getByTestId('play-hymn').waitFor()
      const names = ['Volver', 'Silenciar', 'Repetir Infinito', 'Ver letra', 'Pantalla completa', 'Proyectar en otra pantalla']
      for (const name of names) {
        const button = page.getByRole('button', { name, exact: true })
        assert.equal(await button.getAttribute('title'), titled ? name : null, `${name} (${titled ? 'mouse' : 'touch'})`)
      }
      if (!titled) {
        await page.getByTestId('btn-mute').tap()
        assert.equal(await page.getByTestId('btn-mute').getAttribute('aria-label'), 'Activar Sonido')
        assert.equal(await page.locator('[title]').evaluateAll((els) => els.filter((e) => e.closest('[data-testid=play-hymn]')).map((e) => e.title)).then((t) => t.join()), '')
        const [audience] = await Promise.all([page.waitForEvent('popup'), page.getByRole('button', { name: 'Proyectar en otra pantalla' }).tap()])
        await page.getByRole('button', { name: 'Dejar de proyectar' }).waitFor()
        assert.equal(await page.getByRole('button', { name: 'Dejar de proyectar' }).getAttribute('title'), null)
        await page.getByTestId('btn-back').tap()
        await page.waitForURL(/\/online$/)
        const stop = page.getByTestId('input-search').getByRole('button', { name: 'Dejar de proyectar' })
        assert.equal(await stop.getAttribute('title'), null)
        await Promise.all([audience.waitForEvent('close'), stop.tap()])
      }
      await context.close()
    }
  })
})
