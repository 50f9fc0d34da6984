// Time from opening a hymn to its first sound, in Chromium: navigation start to the audio
// element's first `playing` event on /online/<n> of the built site, the recording served by
// a local audio server (synthesised sample recordings). Median of several fresh openings.
//
// Reference "bare": a page holding nothing but an autoplaying <audio> element with the same
// recording, from the same servers: what any page needs to start that file.
import { AUTOPLAY_ARGS, SITE, launchBrowser, readHymn } from '../tests/helpers/browser.mjs'
import { startRecordingsServer } from '../tests/helpers/recordings-server.mjs'
import { startSiteWithAudio } from '../tests/helpers/audio-server.mjs'
import { startStaticServer } from '../tests/helpers/static-server.mjs'

process.removeAllListeners('warning')
const HYMN = 538
const ROUNDS = Number(process.env.PRESENTER_BENCH_ROUNDS ?? 7)
const record = readHymn(HYMN)

const audio = await startRecordingsServer({ hymns: [HYMN] })
const site = await startSiteWithAudio({ root: SITE, audio })
const browser = await launchBrowser(AUTOPLAY_ARGS)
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

async function firstSound(url) {
  const context = await browser.newContext({ serviceWorkers: 'block' })
  await context.addInitScript(() => {
    document.addEventListener('playing', () => { window.__firstSound ??= performance.now() }, true)
  })
  const page = await context.newPage()
  await page.goto(url)
  const ms = await page.waitForFunction(() => window.__firstSound, null, { timeout: 30000 }).then((h) => h.jsonValue())
  await context.close()
  return ms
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
  const m = median(ours)
  const r = median(reference)
  console.log(`opening /online/${HYMN} to first sound: median ${m.toFixed(0)} ms over ${ROUNDS} openings`)
  console.log(`reference "bare" (a page with only an autoplaying <audio>): median ${r.toFixed(0)} ms`)
  console.log(`ratio to "bare": ${(m / r).toFixed(2)}`)
} finally {
  await browser.close()
  await site.close()
  await bareServer.close()
  await audio.close()
}
