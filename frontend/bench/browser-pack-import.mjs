// Installing the full audio pack into the website's own library, in Chromium: the pack
// chosen in the file chooser of /biblioteca (a persistent profile, so the library lies on
// disk as in a real browser) until the panel shows the complete library; beside it the
// desktop program's `cantorio-invoke import_audio_zip` of the same file, and the peak
// JavaScript heap of the page and of the library's worker during the import.
//
//   node bench/browser-pack-import.mjs PACK.zip WORKDIR INVOKE
//
// Figures: seconds of each and their ratio (goal: within 2×), and the peak heaps in MB
// (goal: under 100 MB). Never fails on a figure.
import { execFileSync } from 'node:child_process'
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { chromium } from 'playwright-core'
import { CHROMIUM_ARGS } from '../tests/helpers/browser.mjs'
import { startStaticServer } from '../tests/helpers/static-server.mjs'

process.removeAllListeners('warning')
const [pack, work, invoke] = process.argv.slice(2)
const SITE = new URL('../.output/public/', import.meta.url).pathname

// The desktop program's import of the same file, in a home of its own.
const home = join(work, 'home')
mkdirSync(home, { recursive: true })
let start = performance.now()
const out = execFileSync(invoke, ['import_audio_zip', JSON.stringify({ zipPath: pack })], {
  env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data') },
  stdio: ['ignore', 'pipe', 'ignore'],
}).toString()
const desktopSeconds = (performance.now() - start) / 1000
const desktopTracks = Number(/"totalCount":(\d+)/.exec(out)?.[1] ?? 0)
execFileSync('rm', ['-rf', home])

const server = await startStaticServer({ root: SITE })
const context = await chromium.launchPersistentContext(join(work, 'profile'), {
  executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
  args: CHROMIUM_ARGS,
  serviceWorkers: 'block',
})
try {
  const page = context.pages()[0] ?? await context.newPage()
  await page.goto(server.url + '/biblioteca')
  await page.getByTestId('enable-browser-library').click()
  await page.getByTestId('desktop-audio-panel').waitFor()

  // The heaps, sampled while the import runs: the page's, and the worker's through the
  // page's DevTools session (messages relayed to the worker's own target).
  const cdp = await context.newCDPSession(page)
  await cdp.send('Runtime.enable')
  let workerSession = null
  let nextId = 1
  const replies = new Map()
  cdp.on('Target.attachedToTarget', ({ sessionId, targetInfo }) => {
    if (targetInfo.type === 'worker') workerSession = sessionId
  })
  cdp.on('Target.receivedMessageFromTarget', ({ message }) => {
    const m = JSON.parse(message)
    replies.get(m.id)?.(m.result)
    replies.delete(m.id)
  })
  await cdp.send('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: false, flatten: false })
  const workerHeap = () => new Promise((resolve) => {
    if (!workerSession) return resolve(0)
    const id = nextId++
    replies.set(id, (r) => resolve(r?.usedSize ?? 0))
    cdp.send('Target.sendMessageToTarget', { sessionId: workerSession, message: JSON.stringify({ id, method: 'Runtime.getHeapUsage' }) }).catch(() => resolve(0))
    setTimeout(() => resolve(0), 1000)
  })
  let pagePeak = 0
  let workerPeak = 0
  let sampling = true
  const sampler = (async () => {
    while (sampling) {
      const [p, w] = await Promise.all([cdp.send('Runtime.getHeapUsage').then((r) => r.usedSize, () => 0), workerHeap()])
      pagePeak = Math.max(pagePeak, p)
      workerPeak = Math.max(workerPeak, w)
      await new Promise((r) => setTimeout(r, 200))
    }
  })()

  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.getByTestId('import-from-disk').click()])
  start = performance.now()
  await chooser.setFiles(pack)
  await page.waitForFunction((n) => {
    const s = window.useNuxtApp().payload.state
    return s['$saudio-pack-busy'] === false && (s['$saudio-pack-status']?.totalCount === n || s['$saudio-pack-error'])
  }, desktopTracks, { timeout: 3_600_000, polling: 250 })
  const browserSeconds = (performance.now() - start) / 1000
  sampling = false
  await sampler
  const { browserTracks, error } = await page.evaluate(() => {
    const s = window.useNuxtApp().payload.state
    return { browserTracks: s['$saudio-pack-status']?.totalCount, error: s['$saudio-pack-error'] }
  })
  if (error) console.log(`browser_pack_import: the browser's import failed: ${error}`)

  const mb = (b) => (b / 1048576).toFixed(1)
  console.log(`browser_pack_import: ${browserTracks} tracks in the browser's library, ${desktopTracks} by the desktop program (Chromium, persistent profile)`)
  console.log(`  browser library import (file chooser → complete)  ${browserSeconds.toFixed(2).padStart(8)} s`)
  console.log(`  reference: cantorio-invoke import_audio_zip       ${desktopSeconds.toFixed(2).padStart(8)} s`)
  console.log(`  ratio (browser / desktop; goal within 2)          ${(browserSeconds / desktopSeconds).toFixed(2).padStart(8)}`)
  console.log(`  peak JS heap: page ${mb(pagePeak)} MB, library worker ${workerSession ? `${mb(workerPeak)} MB` : 'not measured'} (goal under 100 MB)`)
} finally {
  await context.close()
  await server.close()
}
