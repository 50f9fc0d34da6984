// Per-frame cost of the projection's audience page over a whole hymn: the position worked
// out from the operator's state and the wall clock, then the screen and the word view of
// that position (app/utils/projection.ts and app/utils/lyricFollower.ts with the modules
// they import, types stripped; in Node, whose V8 is the engine of Chromium, for a
// nanosecond clock), at every display frame (60 Hz) of the longest hymn's recording,
// while the operator republishes its state once a second.
//
// Figures: median and p99 per frame, against three references:
//   - "literal": the word view rebuilt from scratch every frame (current screen, window of
//     cues, edit-distance alignment and word items each time);
//   - "goal": 0.5 ms, the audience's budget per frame;
//   - "frame": 16.7 ms, one display frame at 60 Hz.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { stripTypeScriptTypes } from 'node:module'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { readCatalogueSources } from '../scripts/catalogue.mjs'

process.removeAllListeners('warning')
const FRONTEND = new URL('../', import.meta.url).pathname
const FRAME_MS = 1000 / 60
const GOAL_MS = 0.5
const dir = mkdtempSync(join(tmpdir(), 'audience-bench-'))
for (const name of ['projection', 'lyricFollower', 'lyricSync', 'hymns', 'parseSrt']) {
  const js = stripTypeScriptTypes(readFileSync(`${FRONTEND}app/utils/${name}.ts`, 'utf8')).replace(/from '\.\/(\w+)'/g, "from './$1.mjs'")
  writeFileSync(join(dir, `${name}.mjs`), js)
}
const { positionAt } = await import(join(dir, 'projection.mjs'))
const { createLyricFollower } = await import(join(dir, 'lyricFollower.mjs'))
const sync = await import(join(dir, 'lyricSync.mjs'))
const { parseSrt } = await import(join(dir, 'parseSrt.mjs'))
rmSync(dir, { recursive: true, force: true })

const { hymns } = readCatalogueSources(join(FRONTEND, 'data'))
const hymn = hymns.reduce((a, b) => (b.sequence.at(-1).timestamp > a.sequence.at(-1).timestamp ? b : a))
const cues = parseSrt(readFileSync(join(FRONTEND, 'public', 'srt', `${hymn.number}.srt`), 'utf8'))
const duration = Math.max(...cues.map((c) => c.times.end)) + 2
const START = 1_800_000_000_000
const frames = Array.from({ length: Math.floor(duration * 60) }, (_, i) => START + (i * 1000) / 60)
// The operator's state as the channel delivers it: a new object each second.
const stateAt = (now) => {
  const second = Math.floor((now - START) / 1000)
  return { hymn: hymn.number, position: second, at: START + second * 1000, playing: true, duration, black: false, showLyrics: true, colorMode: 'dark' }
}

function audience() {
  const follow = createLyricFollower(hymn, cues, duration)
  let state = null
  let shown = null
  return (now) => {
    if (!state || now - state.at >= 1000) state = stateAt(now)
    const frame = follow(positionAt(state, now))
    if (frame !== shown) shown = frame
    return shown.words.length
  }
}
function literal(now) {
  const t = positionAt(stateAt(now), now)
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
    for (const now of frames) {
      const t0 = process.hrtime.bigint()
      step(now)
      times.push(Number(process.hrtime.bigint() - t0) / 1e6)
    }
  }
  return times
}
measure(() => audience(), 1)
measure(() => literal, 1)
const ours = measure(() => audience(), 5)
const reference = measure(() => literal, 3)
const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  return { median: s[Math.floor(s.length / 2)], p99: s[Math.floor(s.length * 0.99)] }
}
const a = stats(ours)
const ref = stats(reference)
const f = (x) => `${(x * 1000).toFixed(1)} µs`
const ratio = (x, y) => (y > 0 ? (x / y).toPrecision(2) : 'n/a')
console.log(`hymn ${hymn.number}, ${frames.length} frames of 60 Hz, measured ${ours.length} times (5 runs)`)
console.log(`audience per frame: median ${f(a.median)}, p99 ${f(a.p99)}`)
console.log(`reference "literal" (rebuilt every frame): median ${f(ref.median)}, p99 ${f(ref.p99)}`)
console.log(`ratio to "literal": median ${ratio(a.median, ref.median)}, p99 ${ratio(a.p99, ref.p99)}`)
console.log(`ratio to "goal" (0.5 ms): median ${ratio(a.median, GOAL_MS)}, p99 ${ratio(a.p99, GOAL_MS)}`)
console.log(`ratio to "frame" (16.7 ms): median ${ratio(a.median, FRAME_MS)}, p99 ${ratio(a.p99, FRAME_MS)}`)
