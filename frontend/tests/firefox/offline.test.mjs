// The installable website in Firefox: its service worker installs the whole precache on a
// first visit and takes control; then, with the site's server gone, the pages still open:
// the finder with the whole hymnal, a hymn's presenter and the order of service.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { SITE, readHymn } from '../helpers/browser.mjs'
import { appStarted, byTestId, setUpFirefox, text, waitForText } from '../helpers/firefox.mjs'
import { startStaticServer } from '../helpers/static-server.mjs'

// The test's own site, stopped half-way; nothing else is served.
const env = setUpFirefox({ start: async () => ({}) })

describe('offline in Firefox', () => {
  test('installed on a first visit, the site opens with its server gone: finder, presenter, order of service', async () => {
    const site = await startStaticServer({ root: SITE })
    const [page] = await env.browser.pages()
    try {
      await page.goto(`${site.url}/online`)
      // The worker takes control once the whole precache (about 40 MB) is installed.
      await page.waitForFunction(() => Boolean(navigator.serviceWorker?.controller), { timeout: 180_000, polling: 500 })
    } finally {
      await site.close()
    }
    const stopped = await fetch(`${site.url}/online`).then(() => 'answered', () => 'refused')
    assert.equal(stopped, 'refused', 'the site\'s server is gone')

    await page.reload()
    await appStarted(page)
    await waitForText(page, byTestId('result-count'), /613/)

    await page.goto(`${site.url}/online/25`)
    await page.waitForSelector(byTestId('play-hymn'))
    await page.waitForFunction((t) => document.body.innerText.includes(t), {}, readHymn(25).title)

    await page.goto(`${site.url}/culto`)
    await page.waitForSelector(byTestId('service-page'))
    assert.equal(await text(page, 'h1'), 'Orden del culto')
  })
})
