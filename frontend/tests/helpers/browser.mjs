// Debian's Chromium, driven by playwright-core; never a downloaded browser.
import { chromium } from 'playwright-core'

export const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
]

export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    args: CHROMIUM_ARGS,
  })
}

/**
 * A fresh context whose pages may reach only 127.0.0.1: any other request is aborted and
 * recorded in `external`, so a test can assert that the site fetched nothing from outside.
 * Service workers are blocked unless asked for (`serviceWorkers: 'allow'`): a worker
 * would answer requests from its cache and hide what the page itself does.
 */
export async function newLocalContext(browser, options = {}) {
  const context = await browser.newContext({ locale: 'es-ES', serviceWorkers: 'block', ...options })
  const external = []
  await context.route(/^(?!https?:\/\/127\.0\.0\.1[:/]).*/, (route) => {
    const url = route.request().url()
    if (url.startsWith('data:') || url.startsWith('blob:')) return route.continue()
    external.push(url)
    return route.abort()
  })
  context.external = external
  return context
}

/** Console errors and uncaught page errors, for asserting a page ran cleanly. */
export function collectErrors(page) {
  const errors = []
  page.on('pageerror', (err) => errors.push(`pageerror: ${err.message}`))
  page.on('console', (msg) => {
    if (msg.type() === 'error') errors.push(`console: ${msg.text()}`)
  })
  return errors
}
