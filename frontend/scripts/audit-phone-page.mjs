// Lighthouse's mobile preset on the congregation's phone page as the program serves it: the
// real app-window program with sharing switched on from its own operator page and a hymn
// published, then /sala audited on the program's network server over 127.0.0.1. Prints the
// four scores against the goal (performance 95, the rest 100), the first and largest
// contentful paint, the total blocking time, the bytes the page transferred, and the
// machine's load average (Lighthouse's CPU figures grow with it).
//
//   node scripts/audit-phone-page.mjs            RUNS audits (3), PHONE_PAGE (/sala), HYMN (97)
//
// AUDIT_REPORTS=<folder> keeps each full Lighthouse report there.

import { execFile } from 'node:child_process'
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { loadavg, tmpdir } from 'node:os'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { chromium } from 'playwright-core'
import { startProgram } from '../tests/helpers/app-window-program.mjs'

const run = promisify(execFile)
const FRONTEND = new URL('..', import.meta.url).pathname
const LIGHTHOUSE = join(FRONTEND, 'node_modules', '.bin', 'lighthouse')
const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium'
const CATEGORIES = ['performance', 'accessibility', 'best-practices', 'seo']
const GOAL = { performance: 95, accessibility: 100, 'best-practices': 100, seo: 100 }
const RUNS = Math.max(1, Number(process.env.RUNS) || 3)
const PAGE = process.env.PHONE_PAGE || '/sala'
const HYMN = Number(process.env.HYMN) || 97
const TIMEOUT_MS = 300_000

const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`
const loads = () => loadavg().map((l) => l.toFixed(2)).join(' ')

/** Waits for `check` to return something truthy, every 100 ms, at most `ms`. */
async function until(check, ms, what) {
  for (const end = Date.now() + ms; ;) {
    const value = await check()
    if (value) return value
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`)
    await new Promise((ok) => setTimeout(ok, 100))
  }
}

const work = mkdtempSync(join(tmpdir(), 'cantorio-phone-audit-'))
const keep = process.env.AUDIT_REPORTS
if (keep) mkdirSync(keep, { recursive: true })
let program
let browser
try {
  // No pack is imported: the program only needs a file for its chooser to name.
  program = await startProgram(work, join(work, 'none.zip'))
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'] })
  const operator = await (await browser.newContext()).newPage()
  await operator.goto(program.address)
  await operator.waitForFunction(() => window.__DESKTOP_BRIDGE__, null, { timeout: 60_000 })
  const invoke = (cmd, args) => operator.evaluate(([c, a]) => window.__DESKTOP_BRIDGE__.invoke(c, a), [cmd, args])
  await invoke('network_share_set_enabled', { enabled: true })
  const { port } = await until(async () => {
    const status = await invoke('network_share_status')
    return status.enabled && status.port ? status : null
  }, 20_000, 'sharing to start')
  // A hymn on its second screen, paused: the phone shows words with one of them lit.
  const state = { hymn: HYMN, lyrics: String(HYMN), position: 12, at: Date.now(), playing: false, duration: 180, black: false, showLyrics: true, colorMode: 'dark' }
  await invoke('network_share_publish', { state, mode: 'cantado' })

  const url = `http://127.0.0.1:${port}${PAGE}`
  console.log(`reference: goal performance ${GOAL.performance}, the rest 100 (Lighthouse mobile preset on ${url}, hymn ${HYMN})`)
  for (let i = 1; i <= RUNS; i++) {
    const out = join(work, 'report.json')
    const before = loads()
    try {
      await run(LIGHTHOUSE, [
        url,
        `--chrome-path=${CHROMIUM}`,
        '--chrome-flags=--headless=new --no-sandbox --disable-gpu --no-first-run --disable-background-networking --disable-component-update',
        `--only-categories=${CATEGORIES.join(',')}`,
        '--output=json',
        `--output-path=${out}`,
        '--quiet',
      ], { timeout: TIMEOUT_MS, maxBuffer: 64 * 1024 * 1024, env: { ...process.env, CHROME_PATH: CHROMIUM } })
    } catch (err) {
      console.log(`run ${i}: audit failed (${err.signal ?? `exit ${err.code}`}: ${String(err.stderr ?? '').trim().split('\n').pop()})`)
      continue
    }
    const report = JSON.parse(readFileSync(out, 'utf8'))
    if (keep) copyFileSync(out, join(keep, `phone${PAGE.replace(/\//g, '_')}-${i}.json`))
    const audits = report.audits
    const scores = CATEGORIES.map((c) => {
      const score = Math.round((report.categories[c]?.score ?? 0) * 100)
      return `${c} ${score} (${(score / GOAL[c]).toFixed(2)})`
    })
    const ms = (id) => audits[id]?.numericValue ?? NaN
    const requests = audits['network-requests']?.details?.items ?? []
    console.log(`run ${i}: ${scores.join('  ')}`)
    console.log(`       FCP ${seconds(ms('first-contentful-paint'))}  LCP ${seconds(ms('largest-contentful-paint'))}  TBT ${Math.round(ms('total-blocking-time'))} ms`
      + `  transferred ${(ms('total-byte-weight') / 1024).toFixed(1)} KiB in ${requests.length} requests  load average ${before} -> ${loads()}`)
    for (const c of CATEGORIES) {
      for (const ref of report.categories[c]?.auditRefs ?? []) {
        const a = audits[ref.id]
        if (ref.weight > 0 && a?.score !== null && a?.score < 1 && c !== 'performance') console.log(`       ${c}: "${a.title}" not met`)
      }
    }
  }
} finally {
  await browser?.close()
  if (program && program.child.exitCode === null) {
    program.close()
    const bound = setTimeout(() => program.child.kill('SIGKILL'), 20_000)
    await program.exited
    clearTimeout(bound)
  }
  rmSync(work, { recursive: true, force: true })
}
