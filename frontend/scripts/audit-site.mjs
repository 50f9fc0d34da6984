// Lighthouse scores of the website edition, page by page, beside the "good" threshold.
//
//   node scripts/audit-site.mjs [path ...]      (default: /, /docs/instalacion, /online, /online/25)

import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { startStaticServer } from '../tests/helpers/static-server.mjs'

const FRONTEND = new URL('..', import.meta.url).pathname
const SITE = join(FRONTEND, '.output', 'public')
const LIGHTHOUSE = join(FRONTEND, 'node_modules', '.bin', 'lighthouse')
const CATEGORIES = ['performance', 'accessibility', 'best-practices', 'seo']
const GOOD = 90

const paths = process.argv.slice(2).length ? process.argv.slice(2) : ['/', '/docs/instalacion', '/online', '/online/25']
const server = await startStaticServer({ root: SITE })
const work = mkdtempSync(join(tmpdir(), 'cantorio-audit-'))
try {
  console.log(`reference: Lighthouse "good" threshold ${GOOD} per category (ratio = score / ${GOOD})`)
  for (const path of paths) {
    const out = join(work, 'report.json')
    try {
      execFileSync(LIGHTHOUSE, [
        server.url + path,
        `--chrome-path=${process.env.CHROMIUM_PATH || '/usr/bin/chromium'}`,
        '--chrome-flags=--headless=new --no-sandbox --disable-gpu --no-first-run --disable-background-networking --disable-component-update',
        `--only-categories=${CATEGORIES.join(',')}`,
        '--output=json',
        `--output-path=${out}`,
        '--quiet',
      ], { stdio: ['ignore', 'ignore', 'pipe'], timeout: 300_000, env: { ...process.env, CHROME_PATH: process.env.CHROMIUM_PATH || '/usr/bin/chromium' } })
    } catch (err) {
      const reason = err.signal ? `stopped after ${err.signal === 'SIGTERM' ? '300 s' : err.signal}` : String(err.stderr ?? err.message).trim().split('\n').pop()
      console.log(`${path}: audit failed (${reason})`)
      continue
    }
    const report = JSON.parse(readFileSync(out, 'utf8'))
    const parts = CATEGORIES.map((c) => {
      const score = Math.round((report.categories[c]?.score ?? 0) * 100)
      return `${c} ${score} (${(score / GOOD).toFixed(2)})`
    })
    console.log(`${path.padEnd(18)} ${parts.join('  ')}`)
  }
} finally {
  await server.close()
  rmSync(work, { recursive: true, force: true })
}
