// Bursts of track-kind switches in the presenter, clicked 60 ms apart while the recording
// plays: each burst must end with the kind clicked last playing at the time the recording
// had. The three kinds are real recordings in two encodings (low-rate mono MPEG-2 layer
// III and 44.1 kHz stereo), streamed from the audio server on the website and, with a
// stand-in of the desktop shell's bridge, from the addresses the shell hands out.
import assert from 'node:assert/strict'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, describe, test } from 'node:test'
import { AUTOPLAY_ARGS, SITE, readHymn, setUp } from '../helpers/browser.mjs'
import { startMediaServer, startSiteWithAudio } from '../helpers/audio-server.mjs'
import { MONO, STEREO, recording } from '../helpers/packs.mjs'

// A hymn with all three kinds.
const HYMN = 1
const record = readHymn(HYMN)
assert.equal(record.hasAcapella, true)

const SECONDS = 150
const ENCODING = { cantado: MONO, instrumental: STEREO, acapella: MONO }
const dir = mkdtempSync(join(tmpdir(), 'cantorio-kinds-'))
after(() => rmSync(dir, { recursive: true, force: true }))

const env = setUp({
  start: async () => {
    const files = {}
    for (const [kind, encoding] of Object.entries(ENCODING)) {
      files[kind] = join(dir, `${kind}.mp3`)
      recording(files[kind], { ...encoding, seconds: SECONDS, freq: { cantado: 330, instrumental: 440, acapella: 550 }[kind] })
    }
    // Each answer a little later than a click's gap, as from a server across the network.
    const audio = await startMediaServer((parts) => (parts.length === 2 ? files[parts[0]] ?? null : null), { delayMs: 150 })
    return { audio, site: await startSiteWithAudio({ root: SITE, audio }) }
  },
  args: AUTOPLAY_ARGS,
})

// The desktop shell's bridge, played by the test: a full library whose tracks the shell's
// track server streams from its own addresses (here the audio server under another query).
function standInBridge({ base, filename }) {
  window.__DESKTOP_BRIDGE__ = {
    async invoke(cmd, args) {
      if (cmd === 'get_audio_status') return { ready: true, totalCount: 3, foundDownloadZip: null }
      if (cmd === 'hymn_audio_url') {
        // A read takes a moment, as the shell's does.
        await new Promise((ok) => setTimeout(ok, 40))
        return `${base}/${args.hymnType}/${encodeURIComponent(filename)}?library`
      }
      throw `unknown ${cmd}`
    },
    async listen() { return async () => {} },
    async open() { return null },
  }
}

async function openPresenter(shell) {
  const context = await env.browser.newContext({ locale: 'es-ES', serviceWorkers: 'block' })
  if (shell) await context.addInitScript(standInBridge, { base: env.audio.url, filename: record.mp3Filename })
  const page = await context.newPage()
  await page.goto(`${env.site.url}/online/${HYMN}`)
  await page.getByTestId('play-hymn').waitFor()
  return { context, page }
}

const audioState = (page) => page.evaluate(() => {
  const a = document.querySelector('[data-testid=audio]')
  return { t: a.currentTime, paused: a.paused, src: a.currentSrc }
})

/**
 * Waits until `kind` plays past `t` with data to go on (a seek into a source still loading
 * is unpaused and past `t` before a sound is heard); on a time-out, the state as it is, for
 * the message.
 */
async function playingKindPast(page, kind, t) {
  await page.waitForFunction(([k, x]) => {
    const a = document.querySelector('[data-testid=audio]')
    return !a.paused && a.readyState >= 3 && a.currentSrc.includes(`/${k}/`) && a.currentTime > x
  }, [kind, t], { timeout: 15000 }).catch(() => {})
  return audioState(page)
}

// The bursts, each clicked 60 ms apart; among them the one switch and switches back.
const BURSTS = [
  ['instrumental'],
  ['acapella', 'cantado'],
  ['instrumental', 'acapella', 'cantado'],
  ['acapella', 'instrumental', 'cantado', 'instrumental'],
  ['cantado', 'acapella', 'instrumental', 'acapella'],
  ['instrumental', 'cantado'],
  ['acapella', 'instrumental', 'cantado'],
  ['instrumental', 'acapella', 'cantado', 'acapella', 'instrumental'],
]
const GAP_MS = 60

describe('bursts of track-kind switches', () => {
  for (const shell of [false, true]) {
    test(`${shell ? 'desktop shell (stand-in bridge)' : 'website'}: each burst ends playing the last kind at the recording's time`, async () => {
      const { context, page } = await openPresenter(shell)
      let kind = 'cantado'
      let state = await playingKindPast(page, kind, 2)
      assert.ok(!state.paused && state.t > 2, `started: ${JSON.stringify(state)}`)
      for (const burst of BURSTS) {
        // The kind clicked first differs from the one playing, as a person's first click would.
        const clicks = burst[0] === kind ? burst.slice(1) : burst
        if (clicks.length === 0) continue
        const before = (await audioState(page)).t
        const began = Date.now()
        for (const [i, k] of clicks.entries()) {
          if (i > 0) await page.waitForTimeout(GAP_MS)
          await page.getByTestId(`mode-${k}`).click()
        }
        kind = clicks.at(-1)
        state = await playingKindPast(page, kind, before)
        const elapsed = (Date.now() - began) / 1000
        const label = `${clicks.join(' → ')} from ${before.toFixed(2)} s: ${JSON.stringify(state)}`
        assert.equal(state.paused, false, `playing after ${label}`)
        assert.ok(state.src.includes(`/${kind}/`), `the last kind after ${label}`)
        assert.ok(state.t > before && state.t < before + elapsed + 1, `at the recording's time after ${label}`)
        assert.equal(await page.getByTestId(`mode-${kind}`).getAttribute('aria-pressed'), 'true')
        // The button follows the element on its next display frame.
        const button = page.getByTestId('btn-play')
        await page.waitForFunction((b) => b.getAttribute('aria-label') === 'Pausar', await button.elementHandle(), { timeout: 2000 }).catch(() => {})
        assert.equal(await button.getAttribute('aria-label'), 'Pausar', `the button after ${label}`)
        await page.waitForTimeout(300)
      }
      await context.close()
    })
  }
})
