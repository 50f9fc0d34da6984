// The live stream overlay's lit word against the presenter's: the real app-window program plays
// a hymn from an imported pack in the operator's presenter while a 1920×1080 Chromium page, as
// a streaming program's browser source, follows at /transmision on the overlay's loopback
// server with network sharing off. Both pages note, on every display frame, when their lit
// word changes, on the one clock of this machine (performance.timeOrigin + performance.now()).
// Printed: how many sampled instants show the same word, the largest and median gap between
// the two pages' change times, the overlay's clock-offset error (its best round trip / 2,
// measured with the pages' own pings) and one display frame, beside the bound "one display
// frame plus the offset error". Never fails on a figure.
import { readHymn, readCues, newLocalContext } from '../tests/helpers/browser.mjs'
import { STEREO } from '../tests/helpers/packs.mjs'
import { importPack, startProgramWithBrowser, stopProgram } from '../tests/helpers/app-window-program.mjs'

process.removeAllListeners('warning')
// A hymn of 78 words sung from 13.5 s to 46.5 s.
const HYMN = Number(process.env.LIT_WORD_HYMN ?? 5)
const cues = readCues(HYMN)
const FIRST = cues[0].start
const LAST = cues.at(-1).end
const SAMPLE_MS = 20
const FRAME_MS = 1000 / 60
const PINGS = 10

/**
 * The lit word (its id, or null) at every display frame that paints a change of it, at that
 * frame's time (its animation-frame timestamp, on this machine's clock): a change made
 * while a frame is being made (by any of the page's frame callbacks, before or after this
 * one) is that frame's; one made between frames (a message, a timer) is the next frame's.
 * Both pages are timed by the same rule, whatever their own code does when (as the phones'
 * benchmark times /sala).
 */
function noteLitWord(selector) {
  const log = []
  let last
  let frames = 0
  let frameAt = null // the frame being made, from its callbacks until it has been painted
  let between = false // a change made between frames, which the next one paints
  const painted = new MessageChannel() // a task posted in a frame runs after that frame's paint
  painted.port1.onmessage = () => { frameAt = null }
  const note = (at) => {
    const id = document.querySelector(selector)?.dataset.wordId ?? null
    if (id !== last) {
      log.push([at, id])
      last = id
    }
  }
  window.__litWord = { log, frames: () => frames }
  const tick = (ts) => {
    frames++
    frameAt = performance.timeOrigin + ts
    if (between) {
      between = false
      note(frameAt)
    }
    painted.port2.postMessage(0)
    requestAnimationFrame(tick)
  }
  requestAnimationFrame(tick)
  new MutationObserver(() => {
    if (frameAt !== null) note(frameAt)
    else between = true
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['aria-current', 'data-word-id', 'class'] })
}

/** The page's best round trip of PINGS clock pings on its own socket to the program, and that ping's offset. */
const measureClock = (page, pings) => page.evaluate((n) => new Promise((ok, fail) => {
  const ws = new WebSocket(`ws://${location.host}/__cantorio__/red`)
  let best = null
  let id = 0
  let sent = 0
  const ping = () => {
    id += 1
    sent = Date.now()
    ws.send(JSON.stringify({ type: 'ping', id }))
  }
  const bound = setTimeout(() => fail(new Error('no pong')), 10000)
  ws.onmessage = (e) => {
    const m = JSON.parse(e.data)
    if (m.type === 'welcome') return ping()
    if (m.type !== 'pong' || m.id !== id) return
    const received = Date.now()
    const rtt = received - sent
    if (!best || rtt < best.rtt) best = { rtt, offset: m.time - (sent + received) / 2 }
    if (id < n) return ping()
    clearTimeout(bound)
    ws.close()
    ok(best)
  }
  ws.onerror = () => fail(new Error('socket error'))
}), pings)

/** The word lit at `t` in a log of changes. */
function litAt(log, t) {
  let id = null
  for (const [at, word] of log) {
    if (at > t) break
    id = word
  }
  return id
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] ?? NaN
const ms = (x) => `${x.toFixed(1)} ms`

const env = await startProgramWithBrowser('cantorio-bench-overlay-lit-word-', readHymn(HYMN).mp3Filename, { format: STEREO, seconds: Math.ceil(LAST) + 2 })
try {
  const operatorContext = await newLocalContext(env.browser)
  await operatorContext.addInitScript(noteLitWord, '.lyric-word[aria-current=true]')
  const operator = await operatorContext.newPage()
  await importPack(operator, env.program.address)
  // The overlay's server comes up with the program, sharing or not.
  let port = null
  for (const end = Date.now() + 20000; !port;) {
    if (Date.now() > end) throw new Error('no overlay port')
    port = (await operator.evaluate(() => window.__DESKTOP_BRIDGE__.invoke('network_share_status')))?.overlay?.port ?? null
    if (!port) await new Promise((ok) => setTimeout(ok, 100))
  }

  const phoneContext = await newLocalContext(env.browser, { viewport: { width: 1920, height: 1080 } })
  // The block fading out keeps its last word lit for the fade: the word is the new block's.
  await phoneContext.addInitScript(noteLitWord, '.overlay-block:not(.overlay-fade-leave-active) .overlay-word[aria-current=true]')
  const phone = await phoneContext.newPage()
  // OVERLAY_QUERY: the address's choices, e.g. "?contorno=no&sombra=0" to weigh the outline's drawing.
  await phone.goto(`http://127.0.0.1:${port}/transmision${process.env.OVERLAY_QUERY ?? ''}`)
  await phone.getByTestId('overlay').waitFor()

  await operator.goto(`${new URL(env.program.address).origin}/online/${HYMN}`)
  await operator.waitForFunction(() => {
    const a = document.querySelector('[data-testid=audio]')
    return a && !a.paused && a.currentTime > 0.5
  }, null, { timeout: 30000 })
  // Straight to just before the first sung word: the operator's seek reaches the phone as a change.
  await operator.evaluate((t) => { document.querySelector('[data-testid=audio]').currentTime = t }, FIRST - 1)
  const start = Date.now()
  await operator.waitForFunction((t) => {
    const a = document.querySelector('[data-testid=audio]')
    return a.ended || a.currentTime > t
  }, LAST + 0.5, { timeout: (LAST - FIRST + 20) * 1000, polling: 200 })
  const played = (Date.now() - start) / 1000

  const read = (page) => page.evaluate(() => ({ log: window.__litWord.log, frames: window.__litWord.frames() }))
  const projector = await read(operator)
  const overlay = await read(phone)
  const clock = await measureClock(phone, PINGS)

  // The sampled instants: the sung part, as both pages saw it.
  const words = projector.log.filter(([, id]) => id !== null)
  const from = words[0]?.[0] ?? 0
  const to = Math.min(projector.log.at(-1)[0], Date.now())
  let samples = 0
  let agree = 0
  for (let t = from; t <= to; t += SAMPLE_MS) {
    samples++
    if (litAt(projector.log, t) === litAt(overlay.log, t)) agree++
  }

  // Each change of the projector's word beside the phone's change to the same word.
  const gaps = []
  let unmatched = 0
  for (const [t, id] of words) {
    const near = overlay.log.filter(([at, w]) => w === id && Math.abs(at - t) < 2000).map(([at]) => at - t)
    if (near.length === 0) unmatched++
    else gaps.push(near.reduce((a, b) => (Math.abs(b) < Math.abs(a) ? b : a)))
  }
  const largest = gaps.reduce((a, b) => Math.max(a, Math.abs(b)), 0)
  const offsetError = clock.rtt / 2
  const bound = FRAME_MS + offsetError

  console.log(`hymn ${HYMN}: ${cues.length} words, ${played.toFixed(1)} s played in the presenter, /transmision on the overlay's loopback server, sharing off`)
  console.log(`display frames noted: presenter ${projector.frames}, overlay ${overlay.frames}`)
  console.log(`sampled instants (every ${SAMPLE_MS} ms): ${agree} of ${samples} show the same lit word (${(100 * agree / samples).toFixed(1)} %)`)
  console.log(`word changes: ${gaps.length} of ${words.length} matched on the overlay${unmatched ? `, ${unmatched} never lit there` : ''}`)
  const sizes = gaps.map(Math.abs).sort((a, b) => a - b)
  console.log(`overlay's change minus presenter's: largest ${ms(largest)}, p95 |gap| ${ms(sizes[Math.floor(sizes.length * 0.95)] ?? NaN)}, median |gap| ${ms(median(sizes))}, median ${ms(median(gaps))}`)
  console.log(`overlay's clock offset error (best round trip / 2 of ${PINGS} pings): ${ms(offsetError)} (its estimate ${ms(clock.offset)}; one clock here, so 0 is exact)`)
  console.log(`one display frame: ${ms(FRAME_MS)}; bound (frame + offset error): ${ms(bound)}`)
  console.log(`word changes within the bound: ${sizes.filter((g) => g <= bound).length} of ${gaps.length}; largest gap / bound: ${(largest / bound).toFixed(2)}`)
  // Both times are frames' own timestamps: a gap is a whole number of frames, give or take
  // the two renderers' few microseconds.
  const apart = sizes.map((g) => Math.round(g / FRAME_MS))
  const count = (f) => apart.filter(f).length
  console.log(`word changes by display frames apart: same frame ${count((n) => n === 0)}, one ${count((n) => n === 1)}, two or more ${count((n) => n >= 2)}; within one display frame: ${count((n) => n <= 1)} of ${gaps.length} (goal: all)`)
} finally {
  await stopProgram(env)
}
