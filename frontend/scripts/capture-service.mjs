// The picture of the order of service on the information pages, captured from the real
// page: the built site served on 127.0.0.1 and shown in Debian's Chromium, with a service
// of four hymns prepared through the page itself. Run it after a build and commit what it
// writes into public/:
//
//   npm run generate && node scripts/capture-service.mjs

import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { startStaticServer } from '../tests/helpers/static-server.mjs'
import { SITE, launchBrowser } from '../tests/helpers/browser.mjs'

const FRONTEND = new URL('..', import.meta.url).pathname
const OUT = join(FRONTEND, 'public', 'orden-del-culto.jpg')

const server = await startStaticServer({ root: SITE })
// Spanish browser chrome, so the date field reads day/month/year as in a Spanish-speaking church.
const browser = await launchBrowser(['--lang=es-ES'])
try {
  const context = await browser.newContext({ locale: 'es-ES', serviceWorkers: 'block', viewport: { width: 1280, height: 800 } })
  const page = await context.newPage()
  await page.goto(`${server.url}/culto`)
  await page.getByTestId('service-page').waitFor()
  await page.getByTestId('service-title').fill('Culto del domingo')
  await page.getByTestId('service-date').fill('2026-12-20')
  for (const number of [2, 25, 6]) {
    for (const d of String(number)) await page.locator(`[data-testid=add-hymns] [data-key="${d}"]`).click()
    await page.locator('[data-testid=add-hymns] [data-key=abrir].keypad-ready').click()
    await page.locator(`[data-testid=service-item][data-number="${number}"]`).waitFor()
  }
  const two = page.locator('[data-testid=service-item][data-number="2"]')
  await two.getByLabel('Estrofa 2').uncheck()
  await two.getByTestId('item-note').fill('Solo piano en la introducción')
  await page.locator('[data-testid=service-item][data-number="25"]').getByTestId('item-mode').selectOption('instrumental')
  await page.locator('#service-search').fill('gracia')
  await page.getByTestId('service-match').first().waitFor()
  await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur())
  await page.evaluate(() => document.fonts?.ready)
  await page.waitForTimeout(400)
  writeFileSync(OUT, await page.screenshot({ type: 'jpeg', quality: 80 }))
  console.log(`written: ${OUT}`)
  await context.close()
} finally {
  await browser.close()
  await server.close()
}
