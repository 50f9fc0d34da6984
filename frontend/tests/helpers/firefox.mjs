// The Firefox side of the browser tests: Debian's firefox-esr driven by puppeteer-core over
// WebDriver BiDi (never a downloaded browser), each launch a fresh profile with updates and
// telemetry off and every host but 127.0.0.1 unreachable, the hooks that start and stop it
// for a test file (with a sound server of its own when the file plays recordings: Firefox
// refuses to play without an audio output), and the few page steps the suites share.
import { after, before } from 'node:test'
import puppeteer from 'puppeteer-core'
import { SITE, collectErrors } from './browser.mjs'
import { startSoundSink } from './sound-sink.mjs'
import { startStaticServer } from './static-server.mjs'

// A proxy on a port nothing listens on (9, discard) for every host but loopback: a page, a
// worker or the browser itself that reaches outside fails at once instead of leaving.
const NOWHERE = { host: '127.0.0.1', port: 9 }

export const FIREFOX_PREFS = {
  'app.update.enabled': false,
  'app.update.auto': false,
  'toolkit.telemetry.enabled': false,
  'toolkit.telemetry.unified': false,
  'toolkit.telemetry.archive.enabled': false,
  'datareporting.healthreport.uploadEnabled': false,
  'datareporting.policy.dataSubmissionEnabled': false,
  'browser.discovery.enabled': false,
  'browser.region.network.url': '',
  'network.captive-portal-service.enabled': false,
  'network.connectivity-service.enabled': false,
  'network.proxy.type': 1,
  'network.proxy.http': NOWHERE.host,
  'network.proxy.http_port': NOWHERE.port,
  'network.proxy.ssl': NOWHERE.host,
  'network.proxy.ssl_port': NOWHERE.port,
  'network.proxy.no_proxies_on': '',
  'network.proxy.allow_hijacking_localhost': false,
  'intl.accept_languages': 'es-ES, es',
  // Pages may start a recording without a click, as the presenter does when it opens.
  'media.autoplay.default': 0,
  'media.autoplay.blocking_policy': 0,
}

/** A fresh Firefox; `env` is added to its environment (a sound server's address). */
export function launchFirefox({ env = {}, prefs = {} } = {}) {
  return puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX_PATH || '/usr/bin/firefox-esr',
    headless: true,
    env: { ...process.env, ...env },
    extraPrefsFirefox: { ...FIREFOX_PREFS, ...prefs },
    protocolTimeout: 60_000,
  })
}

/**
 * Before a file's tests: the servers `start` returns (by default the built site as
 * `server`), a sound server when `sound` is set, then Firefox; after them, all closed
 * again, the browser first. As setUp in browser.mjs: `env.server.url`, `env.browser`.
 */
export function setUpFirefox({ start = async () => ({ server: await startStaticServer({ root: SITE }) }), sound = false, prefs = {} } = {}) {
  const env = {}
  before(async () => {
    Object.assign(env, await start())
    if (sound) env.sink = await startSoundSink()
    env.browser = await launchFirefox({ env: env.sink?.env, prefs })
  })
  after(async () => {
    await env.browser?.close()
    for (const [key, value] of Object.entries(env).reverse()) {
      if (key !== 'browser') await value?.close?.()
    }
  })
  return env
}

// Puppeteer's pages send the same page-error and console events as Playwright's.
export { collectErrors }

/**
 * A page at `url` in a browser context of its own (its own storage, as another person's
 * browser), `viewport` as given; `init(arg)` (a function or several) runs in every document
 * before the page's own scripts. Resolves once the application has started.
 */
export async function openPage(browser, url, { viewport = { width: 1400, height: 900 }, init, arg } = {}) {
  const context = await browser.createBrowserContext()
  const page = await context.newPage()
  const errors = collectErrors(page)
  await page.setViewport(viewport)
  for (const fn of [init ?? []].flat()) await page.evaluateOnNewDocument(fn, arg)
  await page.goto(url)
  await appStarted(page)
  return { context, page, errors }
}

/** The application has mounted and finished hydrating. */
export function appStarted(page) {
  return page.waitForFunction(() => window.useNuxtApp?.().isHydrating === false, { timeout: 30_000 })
}

/** The text of the element `selector`, white space folded; null when there is none. */
export function text(page, selector) {
  return page.evaluate((s) => document.querySelector(s)?.textContent.replace(/\s+/g, ' ').trim() ?? null, selector)
}

/** Waits until the element `selector` shows `expected` (a string, or a pattern's source and flags). */
export function waitForText(page, selector, expected, { timeout = 15_000 } = {}) {
  const pattern = expected instanceof RegExp ? [expected.source, expected.flags] : null
  return page.waitForFunction((s, want, p) => {
    const t = document.querySelector(s)?.textContent.replace(/\s+/g, ' ').trim()
    return t !== undefined && (p ? new RegExp(p[0], p[1]).test(t) : t === want)
  }, { timeout }, selector, pattern ? null : expected, pattern)
}

export const byTestId = (id) => `[data-testid="${id}"]`

/**
 * Chooses `file` where the page opens a file chooser when `selector` is clicked, as a
 * person would in the browser's dialog. The chooser's input receives the file directly:
 * the automation's own chooser hook sends "cancel" before "change", which no person's
 * dialog does.
 */
export async function chooseFile(page, selector, file) {
  await page.evaluate(() => {
    const click = HTMLInputElement.prototype.click
    HTMLInputElement.prototype.click = function () {
      if (this.type !== 'file') return click.call(this)
      window.__chooser = this
      HTMLInputElement.prototype.click = click
    }
  })
  await page.click(selector)
  const input = await page.waitForFunction(() => window.__chooser?.isConnected && window.__chooser, { timeout: 10_000 })
  await input.uploadFile(file)
  await page.evaluate(() => { delete window.__chooser })
}

/** Waits until the page shows `words` somewhere in its visible text. */
export function waitForWords(page, words, { timeout = 15_000 } = {}) {
  return page.waitForFunction((w) => document.body?.innerText.includes(w), { timeout }, words)
}

/**
 * Sets a form field's value as typing it would end (an input event, then change); for the
 * fields whose typing is the engine's own (dates).
 */
export function setField(page, selector, value) {
  return page.$eval(selector, (el, v) => {
    el.value = v
    el.dispatchEvent(new Event('input', { bubbles: true }))
    el.dispatchEvent(new Event('change', { bubbles: true }))
  }, value)
}

/** Types `value` into the field `selector` in place of what it held, as a person selecting it all would. */
export async function fill(page, selector, value) {
  await page.$eval(selector, (el) => {
    el.focus()
    el.select?.()
  })
  await page.keyboard.press('Backspace')
  await page.type(selector, value)
}

/** Clicks the button whose text is `name` (folded), as a person reading it would. */
export async function clickButton(page, name) {
  const handle = await page.waitForFunction((n) => [...document.querySelectorAll('button')]
    .find((b) => b.textContent.replace(/\s+/g, ' ').trim() === n && !b.disabled), { timeout: 10_000 }, name)
  await handle.asElement().click()
}
