// The shared setup of the browser tests: Debian's Chromium driven by playwright-core
// (never a downloaded browser), the built site, the hooks that start and stop both for a
// test file, fresh contexts confined to 127.0.0.1, and the catalogue's sources as the
// tests read them independently of the page.
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before } from 'node:test'
import { chromium } from 'playwright-core'
import { startStaticServer } from './static-server.mjs'

export const FRONTEND = new URL('../../', import.meta.url).pathname.replace(/\/$/, '')
/** The built site (`nuxt generate`). */
export const SITE = join(FRONTEND, '.output', 'public')

export const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
]

/** Pages may start a recording without a click, as the presenter does when it opens. */
export const AUTOPLAY_ARGS = ['--autoplay-policy=no-user-gesture-required']

export function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    args: [...CHROMIUM_ARGS, ...extraArgs],
  })
}

/**
 * Before a file's tests: the servers `start` returns (by default the built site as
 * `server`), then the browser with `args`; after them, all closed again, the browser first.
 * The returned object gets those fields once the setup ran: `const env = setUp()` then
 * `env.server.url`, `env.browser`.
 */
export function setUp({ start = async () => ({ server: await startStaticServer({ root: SITE }) }), args = [] } = {}) {
  const env = {}
  before(async () => {
    Object.assign(env, await start())
    env.browser = await launchBrowser(args)
  })
  after(async () => {
    await env.browser?.close()
    for (const [key, value] of Object.entries(env).reverse()) {
      if (key !== 'browser') await value?.close?.()
    }
  })
  return env
}

/**
 * A fresh context whose pages may reach only 127.0.0.1 (and the `origins` given: a network
 * namespace's address that the test made itself): any other request is aborted and
 * recorded in `external`, so a test can assert that the site fetched nothing from outside.
 * Service workers are blocked unless asked for (`serviceWorkers: 'allow'`): a worker
 * would answer requests from its cache and hide what the page itself does.
 */
export async function newLocalContext(browser, { origins = [], ...options } = {}) {
  const context = await browser.newContext({ locale: 'es-ES', serviceWorkers: 'block', ...options })
  const external = []
  await context.route(/^(?!https?:\/\/127\.0\.0\.1[:/]).*/, (route) => {
    const url = route.request().url()
    if (url.startsWith('data:') || url.startsWith('blob:')) return route.continue()
    if (origins.some((o) => url === o || url.startsWith(`${o}/`))) return route.continue()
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

/** A fresh page at `url` in a context of its own (confined to 127.0.0.1 unless `local` is false). */
export async function openPage(browser, url, { local = true, init, ...options } = {}) {
  const context = local ? await newLocalContext(browser, options) : await browser.newContext({ locale: 'es-ES', serviceWorkers: 'block', ...options })
  if (init) await context.addInitScript(init)
  const page = await context.newPage()
  const errors = collectErrors(page)
  await page.goto(url)
  return { context, page, errors }
}

/** Pauses the presenter on `page` at `t` seconds and waits until the screen has drawn that moment. */
export async function pausePresenterAt(page, t) {
  await page.evaluate(async (x) => {
    const a = document.querySelector('[data-testid=audio]')
    if (!a.paused) document.querySelector('[data-testid=btn-play]').click()
    await new Promise((ok) => {
      a.addEventListener('seeked', ok, { once: true })
      a.currentTime = x
    })
    await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)))
  }, t)
}

/** A JSON source file of the catalogue, read as the build reads it (a leading BOM ignored). */
export const readJson = (path) => JSON.parse(readFileSync(path, 'utf8').replace(/^\uFEFF/, ''))
export const readHymn = (number) => readJson(join(FRONTEND, 'data', 'hymns', `${number}.json`))
export const readSequence = (number) => readJson(join(FRONTEND, 'data', 'sequences', `${number}.sequence.json`))

const seconds = (t) => {
  const [h, m, rest] = t.split(':')
  const [s, ms] = rest.split(',')
  return Number(h) * 3600 + Number(m) * 60 + Number(s) + Number(ms) / 1000
}

/** Cues of a hymn's lyric file ({ id, start, end, word }), read here independently of the page's parser. */
export function readCues(number) {
  const text = readFileSync(join(FRONTEND, 'public', 'srt', `${number}.srt`), 'utf8').replace(/^\uFEFF/, '')
  return text.split(/\r?\n\r?\n/).map((block) => block.trim().split(/\r?\n/)).filter((l) => l.length >= 3).map(([id, times, word]) => {
    const [start, end] = times.split(' --> ').map(seconds)
    return { id: Number(id), start, end, word }
  })
}

/**
 * Chooses `name` in the menu of our own features (the "Más funciones" button after the last
 * item of the finder's bar or of the presenter's control bar); `scope` narrows where the
 * button is looked for.
 */
export async function chooseInFeatureMenu(page, name, scope = page) {
  await scope.getByTestId('door-menu').first().click()
  const item = page.getByRole('menuitem', { name })
  await item.waitFor()
  await item.click()
}
