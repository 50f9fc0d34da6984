// The presenter's seek and volume bars on the built site, as a keyboard or screen-reader
// user meets them: sliders with a Spanish name, their value read out as the times and the
// percentage shown beside them, moved by the arrows, the Page keys, Home and End.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { startAudioServer, startSiteWithAudio } from '../helpers/audio-server.mjs'
import { AUTOPLAY_ARGS, SITE, collectErrors, setUp } from '../helpers/browser.mjs'


const env = setUp({
  start: async () => {
    const audio = await startAudioServer({ seconds: 90 })
    return { audio, site: await startSiteWithAudio({ root: SITE, audio }) }
  },
  args: AUTOPLAY_ARGS,
})

/** The presenter of hymn 25, its recording known and paused. */
async function openPaused() {
  const context = await env.browser.newContext({ locale: 'es-ES', serviceWorkers: 'block', viewport: { width: 1280, height: 800 } })
  const page = await context.newPage()
  const errors = collectErrors(page)
  await page.goto(`${env.site.url}/online/25`)
  await page.waitForFunction(() => {
    const a = document.querySelector('[data-testid=audio]')
    return a && !a.paused && a.duration > 0
  }, null, { timeout: 20_000 })
  // Pause as a person does: once the button offers it.
  await page.locator('[data-testid=btn-play][aria-label="Pausar"]').waitFor({ timeout: 20_000 })
  await page.getByTestId('btn-play').click()
  await page.waitForFunction(() => document.querySelector('[data-testid=audio]')?.paused)
  return { context, page, errors }
}

const text = (page, id) => page.getByTestId(id).textContent().then((t) => t.trim())
const slider = (locator) => locator.evaluate((el) => ({
  role: el.getAttribute('role'),
  min: el.getAttribute('aria-valuemin'),
  max: Number(el.getAttribute('aria-valuemax')),
  now: Number(el.getAttribute('aria-valuenow')),
  text: el.getAttribute('aria-valuetext'),
  tabIndex: el.tabIndex,
}))

describe('player bars', () => {
  test('the seek bar is a slider read as the shown times, moved from the keyboard', async () => {
    const { context, page, errors } = await openPaused()
    const bar = page.getByRole('slider', { name: 'Posición de reproducción', exact: true })
    const duration = await page.evaluate(() => document.querySelector('[data-testid=audio]').duration)
    const total = await text(page, 'time-total')
    assert.equal(total, '01:30')
    const state = await slider(bar)
    assert.equal(state.min, '0')
    assert.ok(Math.abs(state.max - duration) < 0.01, `aria-valuemax ${state.max} is the duration ${duration}`)
    assert.equal(state.tabIndex, 0)

    await bar.focus()
    for (const [key, seconds] of [['Home', 0], ['ArrowRight', 5], ['ArrowUp', 10], ['PageUp', 40], ['ArrowLeft', 35], ['ArrowDown', 30], ['PageDown', 0]]) {
      await page.keyboard.press(key)
      const shown = `00:${String(seconds).padStart(2, '0')}`
      await page.waitForFunction((s) => document.querySelector('[data-testid=time-elapsed]').textContent.trim() === s, shown)
      const now = await slider(bar)
      assert.equal(now.text, `${shown} de ${total}`, key)
      assert.equal(now.now, seconds, key)
      assert.ok(Math.abs(await page.evaluate(() => document.querySelector('[data-testid=audio]').currentTime) - seconds) < 0.05, key)
    }

    // A click seeks there and gives the bar the focus: the arrows go on from that point.
    const box = await bar.boundingBox()
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2)
    assert.equal(await bar.evaluate((el) => el === document.activeElement), true)
    const clicked = await page.evaluate(() => document.querySelector('[data-testid=audio]').currentTime)
    assert.ok(Math.abs(clicked - duration / 2) < 2, `click at the middle: ${clicked}`)
    await page.keyboard.press('ArrowRight')
    await page.waitForFunction((t) => Math.abs(document.querySelector('[data-testid=audio]').currentTime - t) < 0.05, clicked + 5)
    assert.deepEqual(errors, [])
    await context.close()
  })

  test('the volume bar is a slider read as the shown percentage, moved from the keyboard', async () => {
    const { context, page, errors } = await openPaused()
    const bar = page.getByRole('slider', { name: 'Volumen', exact: true })
    assert.deepEqual(await slider(bar), { role: 'slider', min: '0', max: 1, now: 1, text: '100%', tabIndex: 0 })
    await bar.focus()
    for (const [key, percent] of [['ArrowDown', 95], ['ArrowLeft', 90], ['PageDown', 70], ['ArrowUp', 75], ['PageUp', 95], ['Home', 0], ['ArrowRight', 5], ['End', 100]]) {
      await page.keyboard.press(key)
      await page.waitForFunction((p) => document.querySelector('[data-testid=volume-percent]').textContent.trim() === `${p}%`, percent)
      assert.equal((await slider(bar)).text, `${percent}%`, key)
      assert.equal(await page.evaluate(() => Math.round(document.querySelector('[data-testid=audio]').volume * 100)), percent, key)
    }
    // The page does not scroll under the keys.
    assert.equal(await page.evaluate(() => window.scrollY), 0)
    assert.deepEqual(errors, [])
    await context.close()
  })
})
