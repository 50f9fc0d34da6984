// The operator's side of a projection on the website, at the window sizes operators use:
// the presenter's preview of the audience never covers a word of the operator's lyrics, and
// back on the finder the operator can black the screen and stop projecting without opening
// a hymn (the B key stays the presenter's: on the finder B is a letter of a search).
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { AUTOPLAY_ARGS, SITE, collectErrors, pausePresenterAt, readSequence, setUp } from '../helpers/browser.mjs'
import { startAudioServer, startSiteWithAudio } from '../helpers/audio-server.mjs'

// Hymns whose screens are among the longest of the catalogue (six lines, over 200 letters).
const LONG = [168, 238]

const env = setUp({
  start: async () => {
    const audio = await startAudioServer({ seconds: 400 })
    return { audio, site: await startSiteWithAudio({ root: SITE, audio }) }
  },
  args: AUTOPLAY_ARGS,
})

async function openOperator(viewport, path = '/online') {
  const context = await env.browser.newContext({ locale: 'es-ES', serviceWorkers: 'block', viewport })
  const page = await context.newPage()
  const errors = collectErrors(page)
  await page.goto(env.site.url + path)
  await page.waitForFunction(() => window.useNuxtApp?.().isHydrating === false)
  return { context, page, errors }
}

async function openPresenter(page, number) {
  await page.evaluate((n) => window.useNuxtApp().$router.push(`/online/${n}`), number)
  await page.getByTestId('play-hymn').waitFor()
  await page.waitForFunction(() => document.querySelector('[data-testid=audio]').duration > 0, null, { timeout: 20000 })
}

async function startProjecting(page) {
  const [audience] = await Promise.all([page.waitForEvent('popup'), page.getByTitle('Proyectar en otra pantalla').click()])
  await audience.getByTestId('audience').waitFor()
  return audience
}

/** Word fragments of the operator's lyrics that are cut by the window or the lyric area, or that touch the preview. */
function hiddenWords() {
  const area = document.querySelector('[data-testid=lyric-area]').getBoundingClientRect()
  const preview = document.querySelector('[data-testid=projection-preview]')?.getBoundingClientRect() ?? null
  const inside = (r, box) => r.left >= box.left - 0.5 && r.right <= box.right + 0.5 && r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5
  const meets = (r, box) => r.left < box.right && r.right > box.left && r.top < box.bottom && r.bottom > box.top
  const view = { left: 0, top: 0, right: innerWidth, bottom: innerHeight }
  const bad = []
  for (const word of document.querySelectorAll('.lyric-word')) {
    for (const r of word.getClientRects()) {
      if (!inside(r, view) || !inside(r, area) || (preview && meets(r, preview))) {
        bad.push(`${word.textContent} ${Math.round(r.left)},${Math.round(r.top)}–${Math.round(r.right)},${Math.round(r.bottom)}`)
      }
    }
  }
  return { bad, words: document.querySelectorAll('.lyric-word').length, preview: Boolean(preview) }
}

describe('the presenter while projecting', () => {
  for (const viewport of [{ width: 1280, height: 720 }, { width: 1366, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height} every word of every screen is in view and clear of the preview`, async () => {
      const { context, page, errors } = await openOperator(viewport)
      for (const number of LONG) {
        await openPresenter(page, number)
        if (number === LONG[0]) await startProjecting(page)
        await page.getByTestId('projection-preview').waitFor()
        for (const entry of readSequence(number)) {
          await pausePresenterAt(page, entry.timestamp + 0.05)
          const { bad, words, preview } = await page.evaluate(hiddenWords)
          assert.ok(preview, 'the preview is shown')
          assert.ok(words > 0, `hymn ${number} at ${entry.timestamp} s shows words`)
          assert.deepEqual(bad, [], `hymn ${number} at ${entry.timestamp} s`)
        }
        await page.getByTestId('btn-back').click()
        await page.waitForURL(/\/online$/)
      }
      assert.deepEqual(errors, [])
      await context.close()
    })
  }
})

describe('the finder while projecting', () => {
  test('shows "Pantalla negra" and "Dejar de proyectar", which black the audience and end the projection; B does not', async () => {
    const { context, page, errors } = await openOperator({ width: 1280, height: 720 })
    const bar = page.getByTestId('input-search')
    assert.equal(await bar.getByRole('button', { name: 'Pantalla negra' }).count(), 0, 'not while not projecting')
    assert.equal(await bar.getByRole('button', { name: 'Dejar de proyectar' }).count(), 0)

    await openPresenter(page, LONG[0])
    const audience = await startProjecting(page)
    await page.getByTestId('btn-back').click()
    await page.waitForURL(/\/online$/)
    await audience.getByTestId('audience-neutral').waitFor()

    const black = bar.getByRole('button', { name: 'Pantalla negra' })
    await black.click()
    await audience.getByTestId('audience-black').waitFor()
    assert.equal(await black.getAttribute('aria-pressed'), 'true')
    // B on the finder is a letter: it neither lifts the black screen nor is taken from the search.
    await page.keyboard.press('b')
    await page.locator('#searchHymn').fill('b')
    await page.locator('#searchHymn').press('b')
    await page.waitForTimeout(300)
    assert.equal(await audience.getByTestId('audience-black').count(), 1)
    assert.equal(await page.locator('#searchHymn').inputValue(), 'bb')
    await black.click()
    await audience.getByTestId('audience-black').waitFor({ state: 'detached' })
    await audience.getByTestId('audience-neutral').waitFor()
    assert.equal(await black.getAttribute('aria-pressed'), 'false')

    // A reloaded finder finds the projection still running.
    await page.reload()
    await page.waitForFunction(() => window.useNuxtApp?.().isHydrating === false)
    await bar.getByRole('button', { name: 'Dejar de proyectar' }).waitFor()
    await Promise.all([audience.waitForEvent('close'), bar.getByRole('button', { name: 'Dejar de proyectar' }).click()])
    await bar.getByRole('button', { name: 'Pantalla negra' }).waitFor({ state: 'detached' })
    assert.equal(await bar.getByRole('button', { name: 'Dejar de proyectar' }).count(), 0)
    assert.deepEqual(errors, [])
    await context.close()
  })
})
