// What the two per-frame benchmarks (presenter-frame, audience-frame) share: the page's
// lyric modules loaded in Node (types stripped; V8 is Chromium's engine, and Node has a
// nanosecond clock), the longest hymn of the catalogue with its cues, the reference that
// rebuilds the word view from scratch every frame, and the measuring and reporting.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { stripTypeScriptTypes } from 'node:module'
import { tmpdir } from 'node:os'
import { basename, dirname, join } from 'node:path'
import { readCatalogueSources } from '../scripts/catalogue.mjs'

process.removeAllListeners('warning')
const FRONTEND = new URL('../', import.meta.url).pathname
export const FRAME_MS = 1000 / 60

/**
 * The modules of app/utils named by their paths there (with every module they import), each
 * as loaded by the page, keyed by file name. The copies keep the folders, so relative
 * imports between them still resolve.
 */
export async function loadUtils(paths) {
  const dir = mkdtempSync(join(tmpdir(), 'frame-bench-'))
  try {
    for (const path of paths) {
      const js = stripTypeScriptTypes(readFileSync(`${FRONTEND}app/utils/${path}.ts`, 'utf8')).replace(/from '(\.{1,2}\/[\w/.]+)'/g, "from '$1.mjs'")
      mkdirSync(dirname(join(dir, path)), { recursive: true })
      writeFileSync(join(dir, `${path}.mjs`), js)
    }
    const modules = {}
    for (const path of paths) modules[basename(path)] = await import(join(dir, `${path}.mjs`))
    return modules
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
}

const utils = await loadUtils(['player/lyricFollower', 'player/lyricSync', 'hymns', 'player/parseSrt', 'trackKinds', 'projection/projection'])
export const { lyricFollower, lyricSync: sync, projection } = utils

const { hymns } = readCatalogueSources(join(FRONTEND, 'data'))
/** The longest hymn by its last screen. */
export const hymn = hymns.reduce((a, b) => (b.sequence.at(-1).timestamp > a.sequence.at(-1).timestamp ? b : a))
export const cues = utils.parseSrt.parseSrt(readFileSync(join(FRONTEND, 'public', 'srt', `${hymn.number}.srt`), 'utf8'))
export const duration = Math.max(...cues.map((c) => c.times.end)) + 2

/** The word view at `t` rebuilt from scratch: current screen, window of cues, alignment and word items. */
export function literal(t) {
  const slide = sync.currentSlide(hymn, t, duration)
  if (!slide) return 0
  const inWindow = sync.windowCues(cues, slide.sequence)
  const words = inWindow.length
    ? sync.cueWordsAt(inWindow, sync.alignCuesToLines(inWindow, slide.content), sync.findCurrentCue(inWindow, t))
    : sync.buildSpreadWords(slide.content, t - slide.sequence.start, slide.duration)
  return words.length
}

/** Time of each call of a fresh `makeStep()` over `frames`, `rounds` times, in ms (after one warm-up round). */
export function measure(makeStep, frames, rounds) {
  const run = (n) => {
    const times = []
    for (let r = 0; r < n; r++) {
      const step = makeStep()
      for (const x of frames) {
        const t0 = process.hrtime.bigint()
        step(x)
        times.push(Number(process.hrtime.bigint() - t0) / 1e6)
      }
    }
    return times
  }
  run(1)
  return run(rounds)
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  return { median: s[Math.floor(s.length / 2)], p99: s[Math.floor(s.length * 0.99)] }
}
const f = (x) => `${(x * 1000).toFixed(1)} µs`
const ratio = (x, y) => (y > 0 ? (x / y).toPrecision(2) : 'n/a')

/** Prints the figures of `ours` against "literal", the extra `goals` ({ name: ms }) and one display frame. */
export function report(label, frameCount, ours, reference, goals = {}) {
  const a = stats(ours)
  const ref = stats(reference)
  console.log(`hymn ${hymn.number}, ${frameCount} frames of 60 Hz, measured ${ours.length} times (5 runs)`)
  console.log(`${label} per frame: median ${f(a.median)}, p99 ${f(a.p99)}`)
  console.log(`reference "literal" (rebuilt every frame): median ${f(ref.median)}, p99 ${f(ref.p99)}`)
  console.log(`ratio to "literal": median ${ratio(a.median, ref.median)}, p99 ${ratio(a.p99, ref.p99)}`)
  for (const [name, ms] of Object.entries(goals)) {
    console.log(`ratio to "${name}" (${ms} ms): median ${ratio(a.median, ms)}, p99 ${ratio(a.p99, ms)}`)
  }
  console.log(`ratio to "frame" (16.7 ms): median ${ratio(a.median, FRAME_MS)}, p99 ${ratio(a.p99, FRAME_MS)}`)
}
