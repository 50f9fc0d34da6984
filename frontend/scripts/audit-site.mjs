// Lighthouse scores of the website edition, page by page and for the mobile and desktop
// presets, beside the "good" threshold. The site is served compressed, as a production host
// serves it.
//
//   node scripts/audit-site.mjs [path ...]      (default: /, /docs/instalacion, /online, /online/25)
//
// AUDIT_PRESETS=mobile (or desktop) audits with one preset only.
// AUDIT_REPORTS=<folder> keeps each full Lighthouse report there (<preset><path>.json), for
// a look at what runs on the main thread, the largest element and the unused code.

import { execFile } from 'node:child_process'
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { startStaticServer } from '../tests/helpers/static-server.mjs'

const run = promisify(execFile)
const FRONTEND = new URL('..', import.meta.url).pathname
const SITE = join(FRONTEND, '.output', 'public')
const LIGHTHOUSE = join(FRONTEND, 'node_modules', '.bin', 'lighthouse')
const CATEGORIES = ['performance', 'accessibility', 'best-practices', 'seo']
const PRESETS = process.env.AUDIT_PRESETS?.split(',') ?? ['mobile', 'desktop']
const GOOD = 90
/** The goals set for the mobile preset, beside the threshold: where a phone must stand. */
const MOBILE_GOALS = { performance: 95, accessibility: 100 }
const TIMEOUT_MS = 300_000

const paths = process.argv.slice(2).length ? process.argv.slice(2) : ['/', '/docs/instalacion', '/online', '/online/25']
// Lighthouse runs as a child process while this one keeps serving: a blocking call here
// would leave every request of the audited page unanswered.
const server = await startStaticServer({ root: SITE, compress: true })
const work = mkdtempSync(join(tmpdir(), 'cantorio-audit-'))
const chromium = process.env.CHROMIUM_PATH || '/usr/bin/chromium'
const keep = process.env.AUDIT_REPORTS
if (keep) mkdirSync(keep, { recursive: true })

function failure(err) {
  if (err.killed || err.signal) return `stopped after ${err.signal === 'SIGTERM' ? `${TIMEOUT_MS / 1000} s` : err.signal}`
  const last = String(err.stderr ?? '').trim().split('\n').pop()
  return `exit ${err.code ?? '?'}${last ? `: ${last}` : ''}`
}

try {
  console.log(`reference: Lighthouse "good" threshold ${GOOD} per category (ratio = score / ${GOOD}); mobile goals: ${Object.entries(MOBILE_GOALS).map(([c, g]) => `${c} ≥ ${g}`).join(', ')}`)
  for (const preset of PRESETS) {
    for (const path of paths) {
      const out = join(work, 'report.json')
      const label = `${preset.padEnd(7)} ${path.padEnd(18)}`
      try {
        await run(LIGHTHOUSE, [
          server.url + path,
          `--chrome-path=${chromium}`,
          '--chrome-flags=--headless=new --no-sandbox --disable-gpu --no-first-run --disable-background-networking --disable-component-update',
          `--only-categories=${CATEGORIES.join(',')}`,
          ...(preset === 'desktop' ? ['--preset=desktop'] : []),
          '--output=json',
          `--output-path=${out}`,
          '--quiet',
        ], { timeout: TIMEOUT_MS, maxBuffer: 64 * 1024 * 1024, env: { ...process.env, CHROME_PATH: chromium } })
      } catch (err) {
        console.log(`${label} audit failed (${failure(err)})`)
        continue
      }
      const report = JSON.parse(readFileSync(out, 'utf8'))
      if (keep) copyFileSync(out, join(keep, `${preset}${path.replace(/\/+$/, '').replace(/\//g, '_') || '_'}.json`))
      const parts = CATEGORIES.map((c) => {
        const score = Math.round((report.categories[c]?.score ?? 0) * 100)
        const goal = preset === 'mobile' ? MOBILE_GOALS[c] : undefined
        const against = goal === undefined ? '' : `, goal ${goal} ${score >= goal ? 'met' : 'not met'}`
        return `${c} ${score} (${(score / GOOD).toFixed(2)}${against})`
      })
      const audits = report.audits ?? {}
      const metric = (id) => audits[id]?.displayValue ?? '?'
      console.log(`${label} ${parts.join('  ')}  [LCP ${metric('largest-contentful-paint')}, TBT ${metric('total-blocking-time')}, CLS ${metric('cumulative-layout-shift')}]`)
    }
  }
} finally {
  await server.close()
  rmSync(work, { recursive: true, force: true })
}
