// Layout stability of the website while a page loads: nothing already on screen moves when
// the web fonts swap in or when the finder takes the place of its loading box. The server
// holds back the style sheet or the catalogue, so the slow path is taken on every run.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { SITE, newLocalContext, setUp } from '../helpers/browser.mjs'
import { startStaticServer } from '../helpers/static-server.mjs'

const DESKTOP = { width: 1350, height: 940 }
const PHONE = { width: 412, height: 823 }
/** Well below what a person notices; Lighthouse's "good" is 0.1 for the whole visit. */
const MAX_SHIFT = 0.01

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
const delays = { css: 0, catalogue: 0 }

const env = setUp({
  start: async () => ({
    server: await startStaticServer({
      root: SITE,
      async handle(_req, _res, url) {
        if (url.pathname.endsWith('.css')) await sleep(delays.css)
        if (url.pathname === '/data/himnos.json') await sleep(delays.catalogue)
        return false
      },
    }),
  }),
})

/** Loads the page, waits for `ready`, and returns every layout shift with what moved. */
async function shiftsWhileLoading(path, viewport, ready) {
  const context = await newLocalContext(env.browser, { viewport })
  await context.addInitScript(() => {
    window.__shifts = []
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        if (entry.hadRecentInput) continue
        const moved = entry.sources.map((s) => `${s.node?.nodeName ?? '?'} ${Math.round(s.previousRect.y)}->${Math.round(s.currentRect.y)}`)
        window.__shifts.push({ value: entry.value, moved: moved.join(', ') })
      }
    }).observe({ type: 'layout-shift', buffered: true })
  })
  const page = await context.newPage()
  await page.goto(env.server.url + path)
  await ready(page)
  // Late swaps (fonts, the list's first page) land within a few frames of the content.
  await page.waitForTimeout(500)
  const shifts = await page.evaluate(() => window.__shifts)
  await context.close()
  return shifts
}

const total = (shifts) => shifts.reduce((sum, s) => sum + s.value, 0)

describe('layout stability', () => {
  // The fonts are asked for with the page, so a slow style sheet leaves them time to arrive
  // before the first paint; fetched only once the style sheet applies, they swap in after it.
  const fontCases = [
    { path: '/docs/instalacion', viewport: DESKTOP, ready: (page) => page.getByTestId('downloads').waitFor() },
    { path: '/docs/instalacion', viewport: PHONE, ready: (page) => page.getByTestId('downloads').waitFor() },
    { path: '/', viewport: DESKTOP, ready: (page) => page.locator('h1').first().waitFor() },
  ]
  for (const { path, viewport, ready } of fontCases) {
    test(`${path} at ${viewport.width} px: text does not move when the web fonts arrive`, async () => {
      delays.css = 400
      try {
        const shifts = await shiftsWhileLoading(path, viewport, async (page) => {
          await ready(page)
          await page.evaluate(() => document.fonts.ready)
        })
        assert.ok(total(shifts) < MAX_SHIFT, JSON.stringify(shifts))
      } finally {
        delays.css = 0
      }
    })
  }

  for (const viewport of [DESKTOP, PHONE]) {
    test(`/online at ${viewport.width} px: the loading box, the finder without its catalogue, then its list`, async () => {
      delays.catalogue = 1200
      try {
        const shifts = await shiftsWhileLoading('/online', viewport, async (page) => {
          await page.getByTestId('search-hymn').waitFor()
          await page.waitForFunction(() => document.querySelector('[data-testid=result-count]')?.textContent.includes('613'))
        })
        assert.ok(total(shifts) < MAX_SHIFT, JSON.stringify(shifts))
      } finally {
        delays.catalogue = 0
      }
    })
  }
})
