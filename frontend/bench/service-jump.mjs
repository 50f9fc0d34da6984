// A service's jump over a stanza not chosen, in Chromium on the built site: the silence
// heard from the last word of the stanza before the jump to the first sound of the next
// chosen stanza (the element's output, through an analyser, sampled every few
// milliseconds), against the recording's own silence between those stanzas (the decoded
// file, the same threshold) plus 100 ms; and on every display frame during and after the
// jump, whether a word is lit that is not the one sung (or a skipped stanza is shown).
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { AUTOPLAY_ARGS, FRONTEND, SITE, launchBrowser, readCues, readHymn, readSequence } from '../tests/helpers/browser.mjs'
import { startRecordingsServer } from '../tests/helpers/recordings-server.mjs'
import { startSiteWithAudio } from '../tests/helpers/audio-server.mjs'

process.removeAllListeners('warning')
const ROUNDS = Number(process.env.SERVICE_JUMP_ROUNDS ?? 3)
// Hymn and the stanzas sung: each skips the stanza between two chosen ones.
const CASES = [{ number: 97, stanzas: [1, 3], skipped: 2 }, { number: 203, stanzas: [1, 3], skipped: 2 }]
const THRESHOLD = 0.01 // RMS of a window that counts as sound
const WINDOW_S = 0.005

const CACHE = join(FRONTEND, 'node_modules', '.cache', 'cantorio-sample-recordings')
const work = mkdtempSync(join(tmpdir(), 'cantorio-jump-'))

/** The recording's own silence around `at` (a stanza's start): last sound before it to first sound from it, in seconds. */
function ownGap(mp3, at) {
  const wav = join(work, 'own.wav')
  execFileSync('lame', ['--quiet', '--decode', mp3, wav])
  const buf = readFileSync(wav)
  // 16-bit PCM, the channels interleaved; the data chunk found by name.
  const channels = buf.readUInt16LE(22)
  const rate = buf.readUInt32LE(24)
  let offset = 12
  while (buf.toString('ascii', offset, offset + 4) !== 'data') offset += 8 + buf.readUInt32LE(offset + 4)
  const data = buf.subarray(offset + 8, offset + 8 + buf.readUInt32LE(offset + 4))
  const frames = data.length / (2 * channels)
  const win = Math.round(rate * WINDOW_S)
  const loud = (i) => {
    let sum = 0
    for (let k = i; k < i + win && k < frames; k++) {
      const v = data.readInt16LE(k * 2 * channels) / 32768
      sum += v * v
    }
    return Math.sqrt(sum / win) > THRESHOLD
  }
  const start = Math.round(at * rate)
  let before = start
  while (before > 0 && !loud(before - win)) before -= win
  let after = start
  while (after < frames && !loud(after)) after += win
  return (after - before) / rate
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

const audio = await startRecordingsServer({ hymns: CASES.map((c) => c.number) })
const site = await startSiteWithAudio({ root: SITE, audio })
const browser = await launchBrowser(AUTOPLAY_ARGS)

async function round(c, record, sequence, cues) {
  const context = await browser.newContext({ serviceWorkers: 'block' })
  const service = { id: 'banco', title: 'Banco', date: '', updatedAt: 1, items: [{ key: 'a', number: c.number, mode: 'cantado', stanzas: c.stanzas, note: '' }] }
  await context.addInitScript((s) => localStorage.setItem('cantorio-cultos', JSON.stringify([s])), service)
  const page = await context.newPage()
  await page.goto(`${site.url}/culto/presentar?culto=banco`)
  await page.getByTestId('service-present').waitFor()
  await page.evaluate(() => {
    const el = document.querySelector('[data-testid=service-audio]')
    const ctx = new AudioContext()
    const analyser = ctx.createAnalyser()
    analyser.fftSize = 256
    ctx.createMediaElementSource(el).connect(analyser)
    analyser.connect(ctx.destination)
    const buf = new Float32Array(analyser.fftSize)
    window.levels_ = []
    window.frames_ = []
    setInterval(() => {
      analyser.getFloatTimeDomainData(buf)
      let sum = 0
      for (const v of buf) sum += v * v
      window.levels_.push({ now: performance.now(), t: el.currentTime, rms: Math.sqrt(sum / buf.length) })
    }, 3)
    const tick = () => {
      const root = document.querySelector('[data-testid=service-stage]')
      window.frames_.push({
        t: el.currentTime,
        paused: el.paused,
        lines: [...root.querySelectorAll('[data-testid=lyric-line]')].map((p) => p.textContent.replace(/\s+/g, ' ').trim()),
        lit: root.querySelector('.lyric-word.is-current')?.textContent ?? null,
      })
      requestAnimationFrame(tick)
    }
    requestAnimationFrame(tick)
  })
  await page.keyboard.press('PageDown')
  const from = sequence.find((e) => record.verses.find((v) => v.id === e.verseId).number === c.skipped).timestamp
  const next = sequence.find((e) => record.verses.find((v) => v.id === e.verseId).number === c.skipped + 1).timestamp
  await page.waitForFunction((x) => document.querySelector('[data-testid=service-audio]').currentTime > x, next + 3, { timeout: 60000 })
  const { levels, frames } = await page.evaluate(() => ({ levels: window.levels_, frames: window.frames_ }))
  await context.close()

  // The jump: the first sample at or past the next chosen stanza after one before the skipped one.
  const jumpAt = levels.findIndex((l, i) => i > 0 && levels[i - 1].t < from + 0.5 && l.t >= next - 0.05)
  let lastWord = jumpAt - 1
  while (lastWord > 0 && levels[lastWord].rms <= THRESHOLD) lastWord--
  let firstSound = jumpAt
  while (firstSound < levels.length && levels[firstSound].rms <= THRESHOLD) firstSound++
  const heard = (levels[firstSound].now - levels[lastWord].now) / 1000

  const words = (content) => content.split(/\r?\n/).map((l) => l.trim().split(/\s+/).filter(Boolean).join(' ')).filter(Boolean)
  const contentOf = (entry) => record.verses.find((v) => v.id === entry.verseId).contents.find((x) => x.id === entry.verseContentId).content
  const skippedLines = words(contentOf(sequence.find((e) => e.timestamp === from)))
  // A frame may draw the page as the frame before left it (its sampler can run before the
  // page's own frame callback): the word lit must be the one sung at its time or at the
  // frame before's; a time between the jump's start and its landing shows the word held.
  const held = (t) => (t >= from && t < next ? from - 0.001 : t)
  const wordAt = (t) => {
    const entry = sequence.filter((e) => e.timestamp <= t).pop()
    const cue = cues.filter((x) => x.start <= t).pop()
    return cue && entry && cue.start >= entry.timestamp - 0.05 ? cue.word : null
  }
  let wrong = 0
  let checked = 0
  const playing = frames.filter((x) => !x.paused && x.t > from - 2)
  playing.forEach((f, i) => {
    checked++
    const times = [f.t, playing[i - 1]?.t ?? f.t].map(held)
    if (JSON.stringify(f.lines) === JSON.stringify(skippedLines) || !times.map(wordAt).includes(f.lit)) wrong++
  })
  return { heard, wrong, checked }
}

try {
  for (const c of CASES) {
    const record = readHymn(c.number)
    const sequence = readSequence(c.number)
    const cues = readCues(c.number)
    const at = sequence.find((e) => record.verses.find((v) => v.id === e.verseId).number === c.skipped).timestamp
    const own = ownGap(join(CACHE, String(c.number), 'cantado', record.mp3Filename), at)
    const results = []
    for (let i = 0; i < ROUNDS; i++) results.push(await round(c, record, sequence, cues))
    const heard = results.map((r) => r.heard)
    const goal = own + 0.1
    console.log(`hymn ${c.number}, stanzas ${c.stanzas.join(' and ')} (jump over ${c.skipped}): silence heard across the jump median ${(median(heard) * 1000).toFixed(0)} ms, worst ${(Math.max(...heard) * 1000).toFixed(0)} ms over ${ROUNDS} rounds`)
    console.log(`  reference: the recording's own silence between stanzas ${c.skipped - 1} and ${c.skipped} ${(own * 1000).toFixed(0)} ms; goal (+100 ms) ${(goal * 1000).toFixed(0)} ms; ratio worst/goal ${(Math.max(...heard) / goal).toFixed(2)}`)
    console.log(`  words lit wrongly (or a skipped screen shown) during and after the jump: ${results.reduce((n, r) => n + r.wrong, 0)} of ${results.reduce((n, r) => n + r.checked, 0)} display frames`)
  }
} finally {
  await browser.close()
  await site.close()
  await audio.close()
  rmSync(work, { recursive: true, force: true })
}
