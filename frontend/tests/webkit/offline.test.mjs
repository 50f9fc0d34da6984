// The installable offline site in WebKit: after a first visit the service worker holds the
// site, and with the site's host gone the finder's pages, a presenter and the order of
// service still open (each page's title and its first view drawn).
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { SITE } from '../helpers/browser.mjs'
import { startStaticServer } from '../helpers/static-server.mjs'
import { openSession, setUpWebKit } from '../helpers/webkit.mjs'

const env = setUpWebKit()
// The whole precache is tens of megabytes: generous on a loaded machine, bounded still.
const INSTALL_WITHIN_MS = 150_000

describe('offline', () => {
  test('after a first visit, pages load with the site\'s host gone', async () => {
    const s = await openSession(env, `${env.server.url}/online`)
    await s.until(() => navigator.serviceWorker.getRegistration().then((r) => r?.active?.state === 'activated'), 'the service worker', INSTALL_WITHIN_MS)
    const port = Number(new URL(env.server.url).port)
    await env.server.close()
    try {
      const pages = [
        ['/online/25', () => document.title.startsWith('Himno 25') && document.querySelector('[data-testid=play-hymn]') !== null],
        ['/culto', () => document.title === 'Orden del culto | Cantorio Velmarista PC' && document.querySelector('[data-testid=service-page]') !== null],
        ['/online', () => document.querySelector('[data-testid=search-hymn]') !== null],
      ]
      for (const [path, drawn] of pages) {
        await s.get(`${env.server.url}${path}`)
        await s.until(drawn, `${path} without the network`)
      }
      assert.equal(await s.js(() => navigator.serviceWorker.controller !== null), true)
    } finally {
      env.server = await startStaticServer({ root: SITE, port })
      await s.close()
    }
  })
})
