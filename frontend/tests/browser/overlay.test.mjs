// The live stream overlay (/transmision) in real Chromium, the engine of OBS Studio's
// browser source, against the program's protocol played by the stand-in: at 1920×1080 with
// the page's background omitted, every pixel off the words is fully transparent; its words
// and lit word are the presenter's at the same moment (the presenter's own published states
// relayed to it); black, the neutral screen and the end of a hymn show nothing; each choice
// of the address changes what it must; long lines wrap within the safe area. And the
// operator's panel "Transmisión en vivo" with a scripted desktop bridge: both addresses, the
// choices that build them, the copy button, the states going out with sharing off, and the
// live preview lighting the presenter's word.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { AUTOPLAY_ARGS, SITE, chooseInFeatureMenu, collectErrors, newLocalContext, openPage, pausePresenterAt, readCues, readHymn, setUp } from '../helpers/browser.mjs'
import { fakeBridge, offStatus } from '../helpers/share-operator.mjs'
import { startRecordingsServer } from '../helpers/recordings-server.mjs'
import { startSiteWithAudio } from '../helpers/audio-server.mjs'
import { startShareStandIn } from '../helpers/share-standin.mjs'

const HYMN = 97
const STAGE_HYMN = 23
const FRAME = { width: 1920, height: 1080 }
const cues = readCues(HYMN)
const cueAt = (t) => cues.filter((c) => c.start <= t).at(-1)

const env = setUp({
  start: async () => {
    const audio = await startRecordingsServer({ hymns: [HYMN] })
    return { share: await startShareStandIn({ root: SITE }), audio, site: await startSiteWithAudio({ root: SITE, audio }) }
  },
  args: AUTOPLAY_ARGS,
})

const state = (over = {}) => ({
  hymn: HYMN, lyrics: String(HYMN), position: 0, at: env.share.now(), playing: false, duration: 30,
  black: false, showLyrics: true, colorMode: 'dark', ...over,
})

const openOverlay = (query = '') => openPage(env.browser, `${env.share.url}/transmision${query}`, { viewport: FRAME })

/** What the overlay shows: its content's kind, its label, its lines and the lit word. */
const readOverlay = (page) => page.evaluate(() => {
  const block = document.querySelector('[data-testid=overlay-words], [data-testid=overlay-title]')
  return {
    kind: document.querySelector('[data-testid=overlay]')?.dataset.content ?? null,
    label: document.querySelector('[data-testid=overlay-label]')?.textContent.trim() ?? null,
    lines: [...document.querySelectorAll('.overlay-line')].map((p) => p.textContent.replace(/\s+/g, ' ').trim()),
    lit: [...document.querySelectorAll('.overlay-word.is-lit')].map((w) => w.textContent),
    title: document.querySelector('[data-testid=overlay-title]')?.textContent.replace(/\s+/g, ' ').trim() ?? null,
    box: block ? block.getBoundingClientRect().toJSON() : null,
  }
})

/** Waits until the overlay shows the lit word `word` (and no fade is under way). */
async function showsLit(page, word) {
  await page.locator('.overlay-word.is-lit', { hasText: word }).first().waitFor()
  await page.waitForFunction(() => !document.querySelector('.overlay-fade-enter-active, .overlay-fade-leave-active'))
}

/**
 * The screenshot's pixels, decoded by the browser itself: how many are not fully transparent
 * outside `boxes` (each grown by `grow` px for the outline and the shadow), and inside them.
 */
async function alphaOutside(page, boxes, grow) {
  const png = await page.screenshot({ omitBackground: true })
  const probe = await env.browser.newPage()
  try {
    return await probe.evaluate(async ({ data, boxes, grow }) => {
      const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${data}`)).blob())
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height)
      const ctx = canvas.getContext('2d')
      ctx.drawImage(bitmap, 0, 0)
      const { data: px } = ctx.getImageData(0, 0, bitmap.width, bitmap.height)
      const inside = (x, y) => boxes.some((b) => x >= b.x - grow && x <= b.x + b.width + grow && y >= b.y - grow && y <= b.y + b.height + grow)
      let outside = 0
      let drawn = 0
      for (let y = 0; y < bitmap.height; y++) {
        for (let x = 0; x < bitmap.width; x++) {
          if (px[(y * bitmap.width + x) * 4 + 3] === 0) continue
          if (inside(x, y)) drawn++
          else outside++
        }
      }
      return { width: bitmap.width, height: bitmap.height, outside, drawn }
    }, { data: png.toString('base64'), boxes, grow })
  } finally {
    await probe.close()
  }
}

const wordBoxes = (page) => page.evaluate(() => [...document.querySelectorAll('.overlay-word, [data-testid=overlay-label], .overlay-title span')]
  .flatMap((el) => [...el.getClientRects()].map((r) => ({ x: r.x, y: r.y, width: r.width, height: r.height }))))

describe('/transmision', () => {
  test('at 1920×1080 the page is transparent everywhere but the words and their outline', async () => {
    env.share.publish(state({ position: 5.1 }), 'cantado')
    const { context, page, errors } = await openOverlay()
    await showsLit(page, cueAt(5.1).word)
    const bg = await page.evaluate(() => [getComputedStyle(document.documentElement).backgroundColor, getComputedStyle(document.body).backgroundColor])
    assert.deepEqual(bg, ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)'])
    const fontSize = await page.locator('.overlay-block').evaluate((el) => parseFloat(getComputedStyle(el).fontSize))
    const shot = await alphaOutside(page, await wordBoxes(page), Math.ceil(fontSize * 0.35))
    assert.deepEqual([shot.width, shot.height], [1920, 1080])
    assert.equal(shot.outside, 0, 'pixels drawn off the words')
    assert.ok(shot.drawn > 5000, `the words drawn: ${shot.drawn} px`)
    // A key colour instead: the whole frame is that colour, opaque.
    await page.goto(`${env.share.url}/transmision?fondo=00ff00`)
    await showsLit(page, cueAt(5.1).word)
    const keyed = await alphaOutside(page, [], 0)
    assert.equal(keyed.outside, 1920 * 1080)
    assert.equal(await page.getByTestId('overlay').evaluate((el) => getComputedStyle(el).backgroundColor), 'rgb(0, 255, 0)')
    assert.deepEqual(errors, [])
    await context.close()
  })

  test('shows the words and the lit word the presenter shows at the same moment', async () => {
    const overlay = await openOverlay()
    // The presenter on its own page; every state it publishes goes to the overlay as the program would pass it on.
    const context = await env.browser.newContext({ locale: 'es-ES', serviceWorkers: 'block' })
    const presenter = await context.newPage()
    const errors = collectErrors(presenter)
    await presenter.exposeFunction('relayState', (s) => env.share.publish(s, 'cantado'))
    await presenter.addInitScript(() => {
      const channel = new BroadcastChannel('cantorio-proyeccion')
      channel.onmessage = (e) => {
        if (e.data?.type === 'state') window.relayState(e.data.state)
      }
    })
    await presenter.goto(`${env.site.url}/online/${HYMN}`)
    await presenter.getByTestId('play-hymn').waitFor()
    await presenter.waitForFunction(() => {
      const a = document.querySelector('[data-testid=audio]')
      return a && !a.paused && a.currentTime > 1
    }, null, { timeout: 30_000 })
    const presenterView = () => presenter.evaluate(() => ({
      lines: [...document.querySelectorAll('[data-testid=lyric-line]')].map((p) => p.textContent.replace(/\s+/g, ' ').trim()),
      lit: [...document.querySelectorAll('.lyric-word.is-current')].map((w) => w.textContent),
    }))
    // Moments inside sung words, on each of the hymn's screens.
    const moments = [cues[1], cues[6], cues[Math.floor(cues.length / 2)], cues.at(-3)].map((c) => Math.round((c.start + 0.05) * 100) / 100)
    for (const t of moments) {
      await pausePresenterAt(presenter, t)
      const expected = await presenterView()
      assert.ok(expected.lit.length === 1, `the presenter lights a word at ${t} s`)
      await overlay.page.waitForFunction((wanted) => JSON.stringify([...document.querySelectorAll('.overlay-word.is-lit')].map((w) => w.textContent)) === wanted
        && !document.querySelector('.overlay-fade-leave-active'), JSON.stringify(expected.lit), { timeout: 10_000 }).catch(() => {})
      const shown = await readOverlay(overlay.page)
      assert.deepEqual({ lines: shown.lines, lit: shown.lit }, expected, `at ${t} s`)
    }
    assert.deepEqual(errors, [])
    assert.deepEqual(overlay.errors, [])
    await context.close()
    await overlay.context.close()
  })

  test('the title card first; black, the neutral screen and the end of the hymn show nothing', async () => {
    env.share.publish(state({ position: 0 }))
    const { context, page } = await openOverlay()
    await page.getByTestId('overlay-title').waitFor()
    assert.match((await readOverlay(page)).title, /^97\s*\S/)
    for (const [what, next] of [
      ['black', state({ position: 5.1, black: true })],
      ['neutral', null],
      ['the end', state({ position: 30, duration: 30 })],
    ]) {
      env.share.publish(state({ position: 5.1 }))
      await showsLit(page, cueAt(5.1).word)
      env.share.publish(next)
      await page.locator('[data-testid=overlay][data-content=none]').waitFor()
      await page.waitForFunction(() => !document.querySelector('.overlay-block'))
      assert.equal(await page.locator('.overlay-word').count(), 0, what)
    }
    await context.close()
  })

  test('each choice of the address changes what it must', async () => {
    const { context, page, errors } = await openOverlay()
    const at = state({ hymn: STAGE_HYMN, lyrics: String(STAGE_HYMN), position: 57, duration: 180 })
    env.share.publish(at)
    await page.locator('.overlay-word.is-lit').first().waitFor()
    const base = await readOverlay(page)
    assert.equal(base.label, 'Estrofa 2 de 4')
    const style = () => page.locator('.overlay-block').evaluate((el) => {
      const s = getComputedStyle(el)
      const lit = el.querySelector('.is-lit')
      return { color: s.color, shadow: s.textShadow, fontSize: parseFloat(s.fontSize), lit: lit ? getComputedStyle(lit).color : null }
    })
    const baseStyle = await style()
    assert.equal(baseStyle.color, 'rgb(255, 255, 255)')
    assert.match(baseStyle.shadow, /rgb\(0, 0, 0\)/)
    // Lower third: the block sits in the lower part of the frame, within the 5 % margin.
    assert.ok(base.box.y > FRAME.height / 2 && base.box.y + base.box.height <= FRAME.height * 0.95 + 1, JSON.stringify(base.box))

    const cases = [
      ['palabra=0', (v) => assert.deepEqual(v.lit, [])],
      ['estrofa=0', (v) => assert.equal(v.label, null)],
      ['posicion=arriba', (v) => assert.ok(v.box.y >= FRAME.height * 0.05 - 1 && v.box.y < FRAME.height / 3, JSON.stringify(v.box))],
      ['posicion=centro', (v) => assert.ok(Math.abs(v.box.y + v.box.height / 2 - FRAME.height / 2) < 5, JSON.stringify(v.box))],
      ['margen=15', (v) => assert.ok(v.box.y + v.box.height <= FRAME.height * 0.85 + 1, JSON.stringify(v.box))],
      ['disposicion=completa', (v, s) => assert.ok(s.fontSize > baseStyle.fontSize)],
      ['tam=3', (v, s) => assert.ok(Math.abs(s.fontSize - baseStyle.fontSize / 2) < 1, `${s.fontSize}`)],
      ['color=ff0000&resalte=0000ff', (v, s) => assert.deepEqual([s.color, s.lit], ['rgb(255, 0, 0)', 'rgb(0, 0, 255)'])],
      ['contorno=no', (v, s) => assert.doesNotMatch(s.shadow, /rgb\(0, 0, 0\) [^,]*0px,/)],
      ['contorno=no&sombra=0', (v, s) => assert.equal(s.shadow, 'none')],
      ['contorno=ff00ff', (v, s) => assert.match(s.shadow, /rgb\(255, 0, 255\)/)],
    ]
    for (const [query, check] of cases) {
      await page.goto(`${env.share.url}/transmision?${query}`)
      await page.locator('.overlay-line').first().waitFor()
      await page.waitForFunction(() => !document.querySelector('.overlay-fade-enter-active'))
      check(await readOverlay(page), await style())
    }
    // The title card off: nothing before the first screen.
    env.share.publish(state({ position: 0 }))
    await page.goto(`${env.share.url}/transmision?titulo=0`)
    await page.locator('[data-testid=overlay][data-content=none]').waitFor()
    assert.equal(await page.getByTestId('overlay-title').count(), 0)
    assert.deepEqual(errors, [])
    await context.close()
  })

  test('long lines wrap within the safe area, and a change of screen fades rather than flashes', async () => {
    env.share.publish(state({ position: 5.1 }))
    // A narrow source (its size is the streaming program's choice) and the largest words.
    const frame = { width: 800, height: 1080 }
    const { context, page } = await openPage(env.browser, `${env.share.url}/transmision?disposicion=completa&tam=15&margen=10`, { viewport: frame })
    await showsLit(page, cueAt(5.1).word)
    const safe = { left: frame.width * 0.1, right: frame.width * 0.9, top: frame.height * 0.1, bottom: frame.height * 0.9 }
    const boxes = await wordBoxes(page)
    const lines = new Set(boxes.map((b) => Math.round(b.y)))
    assert.ok(lines.size > (await page.locator('.overlay-line').count()), 'some line wraps')
    for (const b of boxes) assert.ok(b.x >= safe.left - 1 && b.x + b.width <= safe.right + 1, JSON.stringify(b))
    // The block within the safe area, and nothing of it cut off.
    const block = await page.locator('.overlay-block').evaluate((el) => ({
      ...el.getBoundingClientRect().toJSON(), hidden: el.scrollHeight - el.clientHeight, hiddenWide: el.scrollWidth - el.clientWidth,
    }))
    assert.ok(block.y >= safe.top - 1 && block.bottom <= safe.bottom + 1, JSON.stringify(block))
    assert.ok(block.hidden <= 1 && block.hiddenWide <= 1, JSON.stringify(block))
    // The next screen: the old words fade out, then the new fade in; never an instant swap.
    const screenTwo = cues.find((c) => c.start > 10)
    const seen = page.evaluate(() => new Promise((ok) => {
      const found = new Set()
      const watch = () => {
        for (const el of document.querySelectorAll('.overlay-block')) {
          const o = Number(getComputedStyle(el).opacity)
          if (o > 0.05 && o < 0.95) found.add('between')
        }
        if (found.size) ok([...found])
        else requestAnimationFrame(watch)
      }
      requestAnimationFrame(watch)
      setTimeout(() => ok([...found]), 5000)
    }))
    env.share.publish(state({ position: screenTwo.start + 0.05 }))
    assert.deepEqual(await seen, ['between'])
    await context.close()
  })
})

describe('the operator\'s panel', () => {
  const WIFI = { address: '192.168.1.20', label: 'Wi-Fi', interface: 'wlp2s0', url: 'http://192.168.1.20:47614/sala' }
  const LOOPBACK = 'http://127.0.0.1:47615/transmision'

  async function openDesktop(path) {
    const context = await newLocalContext(env.browser)
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: env.site.url })
    const trackUrl = `${env.audio.url}/cantado/${encodeURIComponent(readHymn(HYMN).mp3Filename)}?library`
    await context.addInitScript(fakeBridge, { share: offStatus({ overlay: { port: 47615, error: null } }), trackUrl, onStatus: {} })
    const page = await context.newPage()
    const errors = collectErrors(page)
    await page.goto(env.site.url + path)
    await page.waitForFunction(() => window.useNuxtApp?.().isHydrating === false)
    return { context, page, errors }
  }

  test('both addresses with their choices, the copy button, and a live preview of the presenter\'s word with sharing off', async () => {
    const { context, page, errors } = await openDesktop(`/online/${HYMN}`)
    await page.waitForFunction(() => document.querySelector('[data-testid=audio]')?.currentTime > 0.5, null, { timeout: 30_000 })
    // The overlay's server is up: the presenter's states go out although sharing is off.
    await page.waitForFunction((n) => window.__fake.calls.some(([c, a]) => c === 'network_share_publish' && a.state.hymn === n), HYMN)

    await page.getByTestId('door-menu').click()
    const items = (await page.getByRole('menuitem').allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim())
    assert.equal(items[items.indexOf('Compartir en la red') + 1], 'Transmisión en vivo')
    await page.keyboard.press('Escape')
    await chooseInFeatureMenu(page, 'Transmisión en vivo')
    const panel = page.getByTestId('overlay-panel')
    await panel.waitFor()
    const address = panel.getByTestId('overlay-address')
    assert.equal((await address.textContent()).trim(), LOOPBACK)
    await panel.getByTestId('overlay-network-off').waitFor()
    assert.match(await panel.textContent(), /Añada una fuente «Navegador».*Pegue la dirección.*ancho 1920 y alto 1080/)

    // The choices build the address.
    await panel.getByLabel('Pantalla completa').check()
    await panel.getByRole('switch', { name: 'Fondo de color (croma)' }).click()
    const chosen = `${LOOPBACK}?disposicion=completa&fondo=00ff00`
    await page.waitForFunction((want) => document.querySelector('[data-testid=overlay-address]')?.textContent.trim() === want, chosen)
    await panel.getByRole('button', { name: 'Copiar' }).first().click()
    await page.waitForFunction((want) => navigator.clipboard.readText().then((t) => t === want), chosen)

    // Sharing on: one address per network, on the network's port.
    await page.evaluate((wifi) => window.__fake.setShare({ enabled: true, port: 47614, addresses: [wifi] }), WIFI)
    await panel.getByTestId('overlay-network-address').waitFor()
    assert.equal((await panel.getByTestId('overlay-network-address').textContent()).trim(), 'http://192.168.1.20:47614/transmision?disposicion=completa&fondo=00ff00')

    // The preview lights the presenter's word, over the key colour chosen.
    await panel.getByRole('switch', { name: 'Fondo de color (croma)' }).click()
    const t = cues[6].start + 0.05
    await pausePresenterAt(page, t)
    const lit = await page.locator('.lyric-word.is-current').textContent()
    const preview = panel.getByTestId('overlay-preview')
    await preview.locator('.overlay-word.is-lit', { hasText: lit }).waitFor()
    assert.equal(await preview.getByTestId('overlay').evaluate((el) => getComputedStyle(el).backgroundColor), 'rgba(0, 0, 0, 0)')
    assert.deepEqual(errors, [])
    await context.close()
  })
})

describe('the help page', () => {
  test('shows how to add the overlay to OBS Studio, with its picture', async () => {
    const { context, page, errors } = await openPage(env.browser, `${env.site.url}/ayuda`)
    const section = page.getByTestId('help-live-stream')
    await section.waitFor()
    assert.match((await section.textContent()).replace(/\s+/g, ' '), /«Navegador».*«URL».*ancho 1920 y alto 1080/)
    const picture = section.locator('img')
    await picture.scrollIntoViewIfNeeded()
    await page.waitForFunction((img) => img.complete && img.naturalWidth === 960, await picture.elementHandle())
    assert.deepEqual(errors, [])
    await context.close()
  })
})
