// Filter-and-rank time per keystroke over the full catalogue, in Chromium: the finder's own
// search module (app/utils/finder/search.ts, types stripped) loaded into a page of the built site
// together with /data/himnos.json. Each keystroke of a few typed queries runs the filter
// over all hymns and ranks what passes, as the finder does when its 500 ms delay ends.
//
// Figures: median and p99 per keystroke, against two references:
//   - "cold": the same work on a fresh copy of the catalogue every keystroke, so each run
//     normalizes every hymn's texts again (a finder without the per-catalogue index);
//   - "frame": 16.7 ms, one display frame at 60 Hz.
import { readFileSync } from 'node:fs'
import { stripTypeScriptTypes } from 'node:module'
import { launchBrowser, newLocalContext } from '../tests/helpers/browser.mjs'
import { startStaticServer } from '../tests/helpers/static-server.mjs'

process.removeAllListeners('warning')
const SITE = new URL('../.output/public/', import.meta.url).pathname
const source = stripTypeScriptTypes(readFileSync(new URL('../app/utils/finder/search.ts', import.meta.url), 'utf8'))
const QUERIES = ['25', '456', 'cristo', 'gracia de dios', 'senor fiel amigo', '5/ amor', 'ALELUYA, GLORIA', '(himno)?']
const ROUNDS = Number(process.env.FINDER_BENCH_ROUNDS ?? 15)
const FRAME_MS = 1000 / 60

const server = await startStaticServer({
  root: SITE,
  handle: (req, res, url) => {
    if (url.pathname !== '/__bench/search.js') return false
    res.writeHead(200, { 'Content-Type': 'text/javascript; charset=utf-8' })
    res.end(source)
    return true
  },
})
const browser = await launchBrowser()
try {
  const context = await newLocalContext(browser)
  const page = await context.newPage()
  await page.goto(server.url + '/404-bench-blank')
  const result = await page.evaluate(async ({ queries, rounds }) => {
    const search = await import('/__bench/search.js')
    const doc = await (await fetch('/data/himnos.json')).json()
    const hymns = doc.hymns
    const keystrokes = queries.flatMap((q) => Array.from({ length: q.length }, (_, i) => q.slice(0, i + 1)))
    const run = (list, q) => search.rankHymns(search.filterHymns(list, q), q).length
    const warm = []
    const cold = []
    search.prepareSearch(hymns)
    for (let r = 0; r < rounds; r++) {
      for (const q of keystrokes) {
        const t0 = performance.now()
        run(hymns, q)
        warm.push(performance.now() - t0)
      }
    }
    // The reference last: its garbage must not land in the measured runs.
    for (let r = 0; r < rounds; r++) {
      for (const q of keystrokes.slice(0, Math.ceil(keystrokes.length / 3))) {
        const fresh = hymns.map((h) => ({ ...h }))
        const t0 = performance.now()
        run(fresh, q)
        cold.push(performance.now() - t0)
      }
    }
    return { hymns: hymns.length, keystrokes: keystrokes.length, warm, cold }
  }, { queries: QUERIES, rounds: ROUNDS })

  const pct = (values, p) => {
    const s = [...values].sort((a, b) => a - b)
    return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)]
  }
  const fmt = (ms) => `${ms.toFixed(2)} ms`
  const median = pct(result.warm, 50)
  const p99 = pct(result.warm, 99)
  const coldMedian = pct(result.cold, 50)
  const coldP99 = pct(result.cold, 99)
  console.log(`finder filter-and-rank per keystroke: ${result.hymns} hymns, ${result.keystrokes} keystrokes x ${ROUNDS} rounds (Chromium)`)
  console.log(`  median ${fmt(median)}   reference cold ${fmt(coldMedian)}   ratio ${(median / coldMedian).toFixed(2)}   vs frame ${fmt(FRAME_MS)}: ${(median / FRAME_MS).toFixed(3)}`)
  console.log(`  p99    ${fmt(p99)}   reference cold ${fmt(coldP99)}   ratio ${(p99 / coldP99).toFixed(2)}   vs frame ${fmt(FRAME_MS)}: ${(p99 / FRAME_MS).toFixed(3)}`)
  await context.close()
} finally {
  await browser.close()
  await server.close()
}
