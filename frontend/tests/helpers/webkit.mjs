// The WebKit side of the browser tests: WebKitGTK's MiniBrowser (Debian's, never a
// downloaded engine) driven by selenium-webdriver through WebKitWebDriver, on an Xvfb
// display of the suite's own. Every session is a new MiniBrowser with a profile of its own
// (its HOME and XDG folders fresh), as a person opening a link for the first time has.
// The window cannot be narrower than 447 px: `phoneFrame` shows a page at a phone's size
// in a same-origin iframe.
//
//   const env = setUpWebKit()                 // the built site as env.server, and the display
//   const s = await openSession(env, url)     // s.driver, s.until(script), s.js(script), s.close()
import { spawn } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before } from 'node:test'
import { PNG } from 'pngjs'
import { Builder, Capabilities } from 'selenium-webdriver'
import { SITE } from './browser.mjs'
import { startStaticServer } from './static-server.mjs'

export const MINIBROWSER = process.env.MINIBROWSER_PATH || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'
const DRIVER = process.env.WEBKIT_WEBDRIVER_PATH || 'WebKitWebDriver'
const START_WITHIN_MS = 20_000
// The storage features Safari ships turned on, which MiniBrowser leaves off: with them the
// engine offers the origin-private file system as a phone's WebKit does.
const SHIPPED_FEATURES = '+StorageAPI,+StorageAPIEstimate,+FileSystem,+AccessHandle,+FileSystemWritableStream'

/** The phone the phone pages are drawn at. */
export const PHONE = { width: 390, height: 844 }

const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

/** Waits for `probe()` (may be async) to be truthy, polling; fails with `what` after `timeout` ms. */
export async function until(probe, what, timeout = START_WITHIN_MS) {
  const end = Date.now() + timeout
  let failure = null
  for (;;) {
    const value = await probe().catch((err) => {
      failure = err
      return null
    })
    if (value) return value
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${failure ? ` (last: ${failure.message.split('\n')[0]})` : ''}`)
    await settle(50)
  }
}

/** An Xvfb of our own: `-displayfd` lets the server pick a free display number and tell it. */
export async function startXvfb({ width = 1400, height = 1000 } = {}) {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  })
  let text = ''
  const display = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('Xvfb did not start')), START_WITHIN_MS)
    child.stdio[3].on('data', (chunk) => {
      text += chunk
      if (text.includes('\n')) {
        clearTimeout(timer)
        resolve(`:${text.trim()}`)
      }
    })
    child.on('exit', (code) => {
      clearTimeout(timer)
      reject(new Error(`Xvfb ended (${code})`))
    })
  })
  return {
    display,
    close: () => new Promise((resolve) => {
      if (child.exitCode !== null) return resolve()
      child.once('exit', resolve)
      child.kill()
    }),
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer()
    server.once('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

/**
 * Before a file's tests: the servers `start` returns (by default the built site as
 * `server`) and the display; after them, all closed again. Sessions left open are closed first.
 */
export function setUpWebKit({ start = async () => ({ server: await startStaticServer({ root: SITE }) }) } = {}) {
  const env = { sessions: new Set() }
  before(async () => {
    Object.assign(env, await start())
    env.xvfb = await startXvfb()
  })
  after(async () => {
    for (const session of [...env.sessions]) await session.close()
    await env.xvfb?.close()
    for (const [key, value] of Object.entries(env).reverse()) {
      if (key !== 'xvfb' && key !== 'sessions') await value?.close?.()
    }
  })
  return env
}

/**
 * A new MiniBrowser in a profile of its own, its own driver, and the page at `url`.
 * `width`×`height`: the window's size (the engine keeps it at least 447 px wide).
 */
export async function openSession(env, url, { width = 1280, height = 900 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'cantorio-webkit-'))
  const port = await freePort()
  const driverProcess = spawn(DRIVER, [`--port=${port}`], {
    stdio: ['ignore', 'ignore', 'pipe'],
    env: {
      ...process.env,
      DISPLAY: env.xvfb.display,
      HOME: profile,
      XDG_DATA_HOME: join(profile, 'data'),
      XDG_CACHE_HOME: join(profile, 'cache'),
      XDG_CONFIG_HOME: join(profile, 'config'),
      XDG_RUNTIME_DIR: profile,
      // Software drawing, as on a machine without a GPU; quiet accessibility bus.
      LIBGL_ALWAYS_SOFTWARE: '1',
      NO_AT_BRIDGE: '1',
    },
  })
  let log = ''
  driverProcess.stderr.on('data', (chunk) => { log = (log + chunk).slice(-4000) })
  const server = `http://127.0.0.1:${port}`
  let driver = null
  const session = {
    get log() { return log },
    async close() {
      env.sessions.delete(session)
      await driver?.quit().catch(() => {})
      if (driverProcess.exitCode === null) {
        await new Promise((resolve) => {
          driverProcess.once('exit', resolve)
          driverProcess.kill()
        })
      }
      // The engine's helpers may still be writing their caches for a moment after it quit.
      try {
        rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 })
      } catch {
        // left in the temporary folder
      }
    },
  }
  env.sessions.add(session)
  try {
    await until(() => fetch(`${server}/status`).then((r) => r.ok), 'WebKitWebDriver')
    const capabilities = new Capabilities()
    capabilities.set('browserName', 'MiniBrowser')
    capabilities.set('webkitgtk:browserOptions', { binary: MINIBROWSER, args: ['--automation', '--autoplay-policy=allow', `--features=${SHIPPED_FEATURES}`] })
    driver = await new Builder().usingServer(server).withCapabilities(capabilities).build()
    await driver.manage().setTimeouts({ script: 30_000, pageLoad: 30_000 })
    await driver.manage().window().setRect({ width, height })
    if (url) await driver.get(url)
  } catch (err) {
    await session.close()
    throw new Error(`${err.message}\n${log}`, { cause: err })
  }
  const run = async (script, ...args) => {
    const value = await driver.executeAsyncScript(asyncBody(script), ...args)
    if (value && typeof value === 'object' && '__error' in value) throw new Error(value.__error)
    return value
  }
  Object.assign(session, {
    driver,
    /** Runs `script` (a function's source or a function) in the page with `args`, returning its (awaited) value. */
    js: run,
    /** Waits until `script` returns a truthy value in the page; returns it. */
    until: (script, what = String(script), timeout = START_WITHIN_MS, ...args) =>
      until(() => run(script, ...args), what, timeout),
    get: (path) => driver.get(path),
  })
  return session
}

/** The body of an async WebDriver script that runs `script(...args)` and hands back its settled value. */
function asyncBody(script) {
  const source = typeof script === 'function' ? script.toString() : `() => (${script})`
  return `const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    Promise.resolve().then(() => (${source})(...args)).then(done, (e) => done({ __error: String(e && e.stack || e) }))`
}

/**
 * Shows `path` at a phone's size in a same-origin iframe of a blank page of the site, and
 * waits until its document has loaded. Scripts then reach it as `frame()` (its window).
 */
export async function phoneFrame(session, origin, path, phone = PHONE) {
  await session.get(`${origin}/robots.txt`)
  await session.js((src, w, h) => new Promise((resolve) => {
    document.documentElement.innerHTML = ''
    const iframe = document.createElement('iframe')
    iframe.id = 'phone'
    iframe.style.cssText = `width:${w}px;height:${h}px;border:0;display:block`
    iframe.onload = () => resolve(true)
    iframe.src = src
    document.body.append(iframe)
  }), `${origin}${path}`, phone.width, phone.height)
}

/** In a script run by `session.js`, the phone frame's window: `FRAME().document...`. */
export const FRAME = `document.getElementById('phone').contentWindow`

/** The pixels (RGBA) of the element `selector` as the window shows it, from a screenshot of the window. */
export async function pixelsOf(session, selector) {
  const rect = await session.js((s) => {
    const r = document.querySelector(s).getBoundingClientRect()
    return { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height), scale: devicePixelRatio }
  }, selector)
  const png = PNG.sync.read(Buffer.from(await session.driver.takeScreenshot(), 'base64'))
  const x0 = Math.round(rect.x * rect.scale)
  const y0 = Math.round(rect.y * rect.scale)
  const width = Math.min(Math.round(rect.width * rect.scale), png.width - x0)
  const height = Math.min(Math.round(rect.height * rect.scale), png.height - y0)
  const out = Buffer.alloc(width * height * 4)
  for (let y = 0; y < height; y++) png.data.copy(out, y * width * 4, ((y0 + y) * png.width + x0) * 4, ((y0 + y) * png.width + x0 + width) * 4)
  return { width, height, data: out }
}

/**
 * `pixelsOf` once the element has stopped changing: two captures in a row alike (a
 * transition or a late repaint otherwise shows up as a difference), at most `tries` captures.
 */
export async function settledPixelsOf(session, selector, tries = 20) {
  let last = await pixelsOf(session, selector)
  for (let i = 1; i < tries; i++) {
    const next = await pixelsOf(session, selector)
    if (differingPixels(last, next) === 0) return next
    last = next
  }
  throw new Error(`${selector} kept changing`)
}

/** How many pixels differ between two equally sized captures. */
export function differingPixels(a, b) {
  if (a.width !== b.width || a.height !== b.height) return Infinity
  let count = 0
  for (let i = 0; i < a.data.length; i += 4) {
    if (a.data[i] !== b.data[i] || a.data[i + 1] !== b.data[i + 1] || a.data[i + 2] !== b.data[i + 2]) count++
  }
  return count
}
