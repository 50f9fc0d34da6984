import { test } from 'node:test'
import { newLocalContext, setUp } from '../helpers/browser.mjs'
const env = setUp()
test('trace', async () => {
  const context = await newLocalContext(env.browser)
  await context.addInitScript(() => {
    const log = (window.__log = [])
    const rs = history.replaceState.bind(history)
    history.replaceState = (s, t, u) => { log.push(['replace', String(u), performance.now() | 0]); return rs(s, t, u) }
    window.addEventListener('hashchange', () => log.push(['hashchange', location.hash]))
    document.addEventListener('DOMContentLoaded', () => log.push(['dcl', location.hash]))
  })
  const page = await context.newPage()
  const code = Buffer.from(JSON.stringify([1, 'Culto frío', '', [1]])).toString('base64url')
  await page.goto(`${env.server.url}/culto#importar=${code}`)
  await page.getByTestId('service-page').waitFor()
  await page.waitForTimeout(2000)
  process.stderr.write(await page.evaluate(() => JSON.stringify(window.__log)) + " received=" + await page.getByTestId("service-received").count() + "\n")
})
