// Per-frame cost of the presenter's word view over a whole hymn: the player's
// synchronisation module (app/utils/lyricSync.ts with its two imports, types stripped; in
// Node, whose V8 is the engine of Chromium, for a nanosecond clock) run
// at every display frame (60 Hz) of the longest hymn's recording, the way the player does
// it: the screen, its cues and their line assignment are recomputed only when the screen
// changes, the word items only when the sung word changes.
//
// Figures: median and p99 per frame, against two references:
//   - "literal": the word view rebuilt from scratch every frame (current screen, window of
//     cues, edit-distance alignment and word items each time);
//   - "frame": 16.7 ms, one display frame at 60 Hz.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { stripTypeScriptTypes } from 'node:module'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { readCatalogueSources } from '../scripts/catalogue.mjs'

process.removeAllListeners('warning')
const FRONTEND = new URL('../', import.meta.url).pathname
const FRAME_MS = 1000 / 60
const dir = mkdtempSync(join(tmpdir(), 'presenter-bench-'))
for (const name of ['lyricSync', 'hymns', 'parseSrt']) {
  const js = stripTypeScriptTypes(readFileSync(`${FRONTEND}app/utils/${name}.ts`, 'utf8')).replace(/from '\.\/(\w+)'/g, "from './$1.mjs'")
  writeFileSync(join(dir, `${name}.mjs`), js)
}
const sync = await import(join(dir, 'lyricSync.mjs'))
const { parseSrt } = await import(join(dir, 'parseSrt.mjs'))
rmSync(dir, { recursive: true, force: true })

const { hymns } = readCatalogueSources(join(FRONTEND, 'data'))
// The longest hymn by its last screen.
const hymn = hymns.reduce((a, b) => (b.sequence.at(-1).timestamp > a.sequence.at(-1).timestamp ? b : a))
const cues = parseSrt(readFileSync(join(FRONTEND, 'public', 'srt', `${hymn.number}.srt`), 'utf8'))
const duration = Math.max(...cues.map((c) => c.times.end)) + 2
const frames = Array.from({ length: Math.floor(duration * 60) }, (_, i) => i / 60)

function player() {
  let m = -1, slide = null, inWindow = [], lines = [], count = 0, index = -2, words = []
  return (t) => {
    const started = sync.countStarted(hymn.sequence, t)
    if (started !== m) {
      m = started
      slide = m > 0 ? sync.slideAt(hymn, m, duration) : null
      inWindow = slide ? sync.windowCues(cues, slide.sequence) : []
      lines = inWindow.length ? sync.alignedLines(inWindow, slide.content) : []
      count = slide ? slide.content.split(/\s+/).filter(Boolean).length : 0
      index = -2
    }
    if (!slide) return 0
    const current = inWindow.length ? sync.findCurrentCue(inWindow, t) : sync.spreadIndex(count, t - slide.sequence.start, slide.duration)
    if (current !== index) {
      index = current
      words = inWindow.length ? sync.cueWordsAt(inWindow, lines, current) : sync.spreadWordsAt(slide.content, current)
    }
    return words.length
  }
}
function literal(t) {
  const slide = sync.currentSlide(hymn, t, duration)
  if (!slide) return 0
  const inWindow = sync.windowCues(cues, slide.sequence)
  const words = inWindow.length
    ? sync.cueWordsAt(inWindow, sync.alignCuesToLines(inWindow, slide.content), sync.findCurrentCue(inWindow, t))
    : sync.buildSpreadWords(slide.content, t - slide.sequence.start, slide.duration)
  return words.length
}
const measure = (makeStep, rounds) => {
  const times = []
  for (let r = 0; r < rounds; r++) {
    const step = makeStep()
    for (const t of frames) {
      const t0 = process.hrtime.bigint()
      step(t)
      times.push(Number(process.hrtime.bigint() - t0) / 1e6)
    }
  }
  return times
}
measure(() => player(), 1)
measure(() => literal, 1)
const result = { number: hymn.number, frames: frames.length, ours: measure(() => player(), 5), reference: measure(() => literal, 3) }
const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  return { median: s[Math.floor(s.length / 2)], p99: s[Math.floor(s.length * 0.99)] }
}
const ours = stats(result.ours)
const ref = stats(result.reference)
const f = (x) => `${(x * 1000).toFixed(1)} µs`
const ratio = (a, b) => (b > 0 ? (a / b).toPrecision(2) : "n/a")
console.log(`hymn ${result.number}, ${result.frames} frames of 60 Hz, measured ${result.ours.length} times (5 runs)`)
console.log(`word view per frame: median ${f(ours.median)}, p99 ${f(ours.p99)}`)
console.log(`reference "literal" (rebuilt every frame): median ${f(ref.median)}, p99 ${f(ref.p99)}`)
console.log(`ratio to "literal": median ${ratio(ours.median, ref.median)}, p99 ${ratio(ours.p99, ref.p99)}`)
console.log(`ratio to "frame" (16.7 ms): median ${ratio(ours.median, FRAME_MS)}, p99 ${ratio(ours.p99, FRAME_MS)}`)
