// Time from opening a hymn to its first sound, in Chromium: from navigation start of
// /online/<n> on the built site (a fresh browsing context each time, the recording served
// by a local audio server of synthesised sample recordings) until the recording's start
// came out of a sound server of the run's own (PulseAudio, a null sink, its monitor
// recorded: the onset by level, less where the recording's own first sound lies). Median
// of several openings; the audio element's `playing` beside it, to tell where time goes.
//
// Reference "bare": a page holding nothing but an autoplaying <audio> element with the same
// recording, from the same servers, heard through the same sink: what any page needs to
// start that file.
import { join } from 'node:path'
import { chromium } from 'playwright-core'
import { AUTOPLAY_ARGS, CHROMIUM_ARGS, FRONTEND, SITE, readHymn } from '../tests/helpers/browser.mjs'
import { startRecordingsServer } from '../tests/helpers/recordings-server.mjs'
import { startSiteWithAudio } from '../tests/helpers/audio-server.mjs'
import { startStaticServer } from '../tests/helpers/static-server.mjs'
import { startSoundSink } from '../tests/helpers/sound-sink.mjs'
import { firstSoundIn, recordSink } from '../tests/helpers/sink-recorder.mjs'

process.removeAllListeners('warning')
const HYMN = 538
const ROUNDS = Number(process.env.PRESENTER_BENCH_ROUNDS ?? 7)
const record = readHymn(HYMN)

const audio = await startRecordingsServer({ hymns: [HYMN] })
const leadIn = firstSoundIn(join(FRONTEND, 'node_modules', '.cache', 'cantorio-sample-recordings', String(HYMN),
  'cantado', record.mp3Filename))
const site = await startSiteWithAudio({ root: SITE, audio })
const sink = await startSoundSink()
const recorder = await recordSink(sink)
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
  args: [...CHROMIUM_ARGS, ...AUTOPLAY_ARGS],
  // Sound out, into the run's own sink only.
  ignoreDefaultArgs: ['--mute-audio'],
  env: { ...process.env, ...sink.env },
})
const trackUrl = `${audio.url}/cantado/${encodeURIComponent(record.mp3Filename)}`
const BARE_HTML = `<!doctype html><title>bare</title><audio autoplay crossorigin="anonymous" preload="auto" src="${trackUrl}"></audio>`
const bareServer = await startStaticServer({
  root: SITE,
  handle: (req, res, url) => {
    if (url.pathname !== '/__bench/bare') return false
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' })
    res.end(BARE_HTML)
    return true
  },
})
const bare = `${bareServer.url}/__bench/bare`

/** Navigation start to the recording's start heard, and to the element's `playing`, in ms. */
async function firstSound(url) {
  await recorder.waitQuiet()
  const context = await browser.newContext({ serviceWorkers: 'block' })
  await context.addInitScript(() => {
    document.addEventListener('playing', () => { window.__firstSound ??= performance.now() }, true)
  })
  const page = await context.newPage()
  try {
    await page.goto(url)
    const origin = await page.evaluate(() => performance.timeOrigin)
    const playing = await page.waitForFunction(() => window.__firstSound, null, { timeout: 30000 }).then((h) => h.jsonValue())
    const onset = await recorder.waitOnset(origin, leadIn * 1000 + 30000)
    if (onset === null) throw new Error(`no sound came out of ${url}`)
    return { heard: onset - leadIn * 1000 - origin, playing }
  } finally {
    await context.close()
  }
}

try {
  await firstSound(`${site.url}/online/${HYMN}`)
  const ours = []
  const reference = []
  for (let i = 0; i < ROUNDS; i++) {
    ours.push(await firstSound(`${site.url}/online/${HYMN}`))
    reference.push(await firstSound(bare))
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
  const m = median(ours.map((r) => r.heard))
  const r = median(reference.map((x) => x.heard))
  console.log(`hymn ${HYMN}'s sample recording, its first sound ${leadIn.toFixed(2)} s in; heard: the recording's start out of the sound server (PulseAudio, null sink)`)
  console.log(`opening /online/${HYMN} to its sound heard: median ${m.toFixed(0)} ms over ${ROUNDS} openings`
    + ` (the element's playing at ${median(ours.map((x) => x.playing)).toFixed(0)} ms)`)
  console.log(`reference "bare" (a page with only an autoplaying <audio>): median ${r.toFixed(0)} ms`
    + ` (playing at ${median(reference.map((x) => x.playing)).toFixed(0)} ms)`)
  console.log(`ratio to "bare" (goal <= 2): ${(m / r).toFixed(2)}`)
} finally {
  await browser.close()
  recorder.close()
  await sink.close()
  await site.close()
  await bareServer.close()
  await audio.close()
}
