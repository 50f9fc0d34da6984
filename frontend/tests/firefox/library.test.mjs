// The website's own offline library in Firefox: turned on from /biblioteca, a small pack
// chosen as a person chooses it, installed while Firefox's prompt for lasting storage is
// left unanswered (as a person who does not see it leaves it) or refused, and its
// recordings played from the browser's storage with no audio server at all, into the
// test's own sound server.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { byTestId, chooseFile, fill, openPage, setUpFirefox, waitForText } from '../helpers/firefox.mjs'
import { SITE } from '../helpers/browser.mjs'
import { makePacks, removePacks } from '../helpers/packs.mjs'
import { startStaticServer } from '../helpers/static-server.mjs'

const env = setUpFirefox({
  start: async () => {
    const packs = makePacks()
    return { packs: { ...packs, close: () => removePacks(packs) }, server: await startStaticServer({ root: SITE }) }
  },
  sound: true,
})

const PARTIAL_TITLE = 'Faltan pistas por actualizar (4 de 1,839 pistas locales)'

// Every text the progress line showed, collected in the page as it changes.
function watchProgress() {
  window.__progress = []
  new MutationObserver(() => {
    const t = document.querySelector('[data-testid=progress-message]')?.textContent?.trim()
    if (t && window.__progress.at(-1) !== t) window.__progress.push(t)
  }).observe(document, { subtree: true, childList: true, characterData: true })
}

// A browser whose answer to the request for lasting storage is no.
function refusePersistence() {
  navigator.storage.persisted = async () => false
  navigator.storage.persist = async () => false
}

async function libraryPage(init = []) {
  const opened = await openPage(env.browser, `${env.server.url}/biblioteca`, { init: [watchProgress, init].flat() })
  await opened.page.click(byTestId('enable-browser-library'))
  await opened.page.waitForSelector(byTestId('desktop-audio-panel'))
  return opened
}

/**
 * Waits until `selector`'s media element plays a stored recording (an object URL of the
 * stored file): its time moves on, no error; `duration` in seconds when given.
 */
function playingStored(page, selector, { duration = null, timeout = 20_000 } = {}) {
  return page.waitForFunction((s, d) => {
    const a = document.querySelector(s)
    return a && !a.paused && !a.error && a.currentTime > 0.5 && a.currentSrc.startsWith('blob:') && (d === null || Math.abs(a.duration - d) < 0.5)
  }, { timeout }, selector, duration)
}

describe('the browser library in Firefox', () => {
  for (const [how, init] of [['left unanswered', []], ['refused', refusePersistence]]) {
    test(`the import runs while the request for lasting storage is ${how}`, async () => {
      const { context, page, errors } = await libraryPage(init)
      await chooseFile(page, byTestId('import-from-disk'), env.packs.good)
      await waitForText(page, byTestId('desktop-audio-title'), PARTIAL_TITLE, { timeout: 30_000 })
      const progress = await page.evaluate(() => window.__progress)
      assert.equal(progress[0], 'Iniciando...')
      assert.equal(progress.at(-1), 'Audios importados correctamente para uso sin internet.', progress.join(' | '))
      assert.equal(await page.$(byTestId('desktop-audio-error')), null)
      assert.deepEqual(errors, [])
      await context.close()
    })
  }

  test('the recordings play from the browser\'s storage: the library\'s trial and the presenter', async () => {
    const { context, page } = await libraryPage()
    await chooseFile(page, byTestId('import-from-disk'), env.packs.good)
    await waitForText(page, byTestId('desktop-audio-title'), PARTIAL_TITLE, { timeout: 30_000 })

    // Hymn 25 by number finds "025 - Santo.mp3" (12 s).
    await fill(page, byTestId('trial-number'), '25')
    await page.click(byTestId('trial-play'))
    await playingStored(page, byTestId('trial-audio'), { duration: 12 })

    // The presenter plays it from the stored file and says so: pause, then play again.
    await page.goto(`${env.server.url}/online/25`)
    await playingStored(page, byTestId('audio'))
    await waitForText(page, byTestId('time-total'), '00:12')
    assert.equal(await page.$eval(byTestId('btn-play'), (b) => b.getAttribute('aria-label')), 'Pausar')
    await page.click(byTestId('btn-play'))
    await page.waitForFunction(() => document.querySelector('[data-testid=audio]').paused
      && document.querySelector('[data-testid=btn-play]').getAttribute('aria-label') === 'Reproducir')
    await context.close()
  })
})
