// The live stream overlay's cost while it follows a hymn in Chromium (the engine of OBS
// Studio's browser source): a 1920×1080 /transmision page follows a hymn that plays on the
// stand-in's clock for WINDOW_S seconds, and its renderer process's CPU time (from /proc, as
// a share of one core), its unique memory (USS, from /proc/<pid>/smaps_rollup) and its
// JavaScript heap are read; the browser's compositor (its GPU process) is read alongside,
// since the page's frames are drawn there. The reference is the congregation's /sala, at the
// same size, following the same hymn in the same run. Goals: under 2 % of one core and under
// 60 MB for the page. Beside them, a page that only asks for every display frame: the floor
// of any page that follows the clock frame by frame. Never fails on a figure.
import { execFileSync } from 'node:child_process'
import { readFileSync, readdirSync } from 'node:fs'
import { SITE, launchBrowser, newLocalContext, readCues } from '../tests/helpers/browser.mjs'
import { startShareStandIn } from '../tests/helpers/share-standin.mjs'

process.removeAllListeners('warning')
const HYMN = Number(process.env.OVERLAY_COST_HYMN ?? 5)
const WINDOW_S = Number(process.env.OVERLAY_COST_SECONDS ?? 30)
const cues = readCues(HYMN)
const FIRST = cues[0].start
const TICK = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100

const read = (path) => {
  try {
    return readFileSync(path, 'utf8')
  } catch {
    return ''
  }
}
/** Every process below `root`, with its command line. */
function descendants(root) {
  const parent = new Map()
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    const stat = read(`/proc/${name}/stat`)
    const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
    if (ppid) parent.set(Number(name), ppid)
  }
  const below = (pid) => {
    for (let p = parent.get(pid); p; p = parent.get(p)) if (p === root) return true
    return false
  }
  return [...parent.keys()].filter(below).map((pid) => ({ pid, cmd: read(`/proc/${pid}/cmdline`).replaceAll('\0', ' ') }))
}
const ofType = (root, type) => descendants(root).filter((p) => p.cmd.includes(`--type=${type}`)).map((p) => p.pid)
/** User and system CPU time of a process, in seconds. */
function cpuSeconds(pid) {
  const stat = read(`/proc/${pid}/stat`)
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
  return (Number(fields[11]) + Number(fields[12])) / TICK
}
/** Unique memory of a process (its private pages), in MB. */
function ussMb(pid) {
  const text = read(`/proc/${pid}/smaps_rollup`)
  const kb = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? 0)
  return (kb('Private_Clean') + kb('Private_Dirty')) / 1024
}

const share = await startShareStandIn({ root: SITE })
const browser = await launchBrowser()
// The browser is this process's child: its processes are all below this one.
const browserPid = process.pid

// A page that does nothing but ask for every display frame: the floor of any page that
// follows the clock frame by frame, as the audience's follower does while a hymn plays.
const FRAME_LOOP = '<p>·</p><script>const tick = () => requestAnimationFrame(tick); tick()</script>'

async function measure(path, ready) {
  const before = new Set(ofType(browserPid, 'renderer'))
  const context = await newLocalContext(browser, { viewport: { width: 1920, height: 1080 } })
  const page = await context.newPage()
  if (path) {
    await page.goto(`${share.url}${path}`)
    await page.getByTestId(ready).waitFor()
  } else {
    await page.setContent(FRAME_LOOP)
  }
  const renderers = ofType(browserPid, 'renderer').filter((pid) => !before.has(pid))
  const gpu = ofType(browserPid, 'gpu-process')
  // The hymn plays from just before its first sung word, on the stand-in's clock.
  share.publish({ hymn: HYMN, lyrics: String(HYMN), position: FIRST - 1, at: share.now(), playing: true, duration: cues.at(-1).end + 2, black: false, showLyrics: true, colorMode: 'dark' }, 'cantado')
  if (path) await page.locator('[aria-current=true]').first().waitFor({ timeout: 20_000 })
  const cdp = await context.newCDPSession(page)
  await cdp.send('Performance.enable')
  const sum = (pids) => pids.reduce((a, pid) => a + cpuSeconds(pid), 0)
  const t0 = performance.now()
  const startCpu = new Map(renderers.map((pid) => [pid, cpuSeconds(pid)]))
  const startGpu = sum(gpu)
  await new Promise((ok) => setTimeout(ok, WINDOW_S * 1000))
  const wall = (performance.now() - t0) / 1000
  // The page's renderer is the one that worked; a spare one the browser keeps ready idles.
  const used = renderers.map((pid) => ({ pid, cpu: cpuSeconds(pid) - startCpu.get(pid) })).sort((a, b) => b.cpu - a.cpu)[0]
  const metrics = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]))
  const result = {
    renderer: used ? (100 * used.cpu) / wall : NaN,
    gpu: (100 * (sum(gpu) - startGpu)) / wall,
    uss: used ? ussMb(used.pid) : NaN,
    heap: metrics.JSHeapUsedSize / 2 ** 20,
  }
  share.publish(null)
  await context.close()
  return result
}

try {
  const overlay = await measure('/transmision', 'overlay')
  const sala = await measure('/sala', 'sala')
  const floor = await measure(null)
  const pct = (x) => `${x.toFixed(2)} %`
  const mb = (x) => `${x.toFixed(1)} MB`
  const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : 'n/a')
  console.log(`hymn ${HYMN} followed for ${WINDOW_S} s at 1920×1080, Chromium ${browser.version()}, headless, software drawing`)
  console.log(`renderer CPU (of one core): overlay ${pct(overlay.renderer)}, /sala ${pct(sala.renderer)} (ratio ${ratio(overlay.renderer, sala.renderer)}); goal under 2 %: ${(overlay.renderer / 2).toFixed(2)} of it`)
  console.log(`a page that only asks for every display frame: ${pct(floor.renderer)}; overlay minus it ${pct(overlay.renderer - floor.renderer)}`)
  console.log(`compositor (GPU process) CPU: overlay ${pct(overlay.gpu)}, /sala ${pct(sala.gpu)} (ratio ${ratio(overlay.gpu, sala.gpu)})`)
  console.log(`renderer memory (USS): overlay ${mb(overlay.uss)}, /sala ${mb(sala.uss)} (ratio ${ratio(overlay.uss, sala.uss)}); goal under 60 MB: ${(overlay.uss / 60).toFixed(2)} of it`)
  console.log(`JavaScript heap used: overlay ${mb(overlay.heap)}, /sala ${mb(sala.heap)} (ratio ${ratio(overlay.heap, sala.heap)})`)
} finally {
  await browser.close()
  await share.close()
}
