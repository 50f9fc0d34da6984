// The live stream overlay (/transmision) in WebKit (WebKitGTK's MiniBrowser, a fresh
// profile), for the streaming programs that embed another engine than Chromium's, against
// the program's protocol as the stand-in speaks it: the sung word of the program's clock
// lit in its colour on a transparent page, within the safe area, with the verse's label;
// black shows nothing.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { SITE, readCues } from '../helpers/browser.mjs'
import { expectedAt, readOverlay } from '../helpers/overlay.mjs'
import { startShareStandIn } from '../helpers/share-standin.mjs'
import { openSession, setUpWebKit } from '../helpers/webkit.mjs'

const env = setUpWebKit({ start: async () => ({ share: await startShareStandIn({ root: SITE, clockOffsetMs: -3_600_000 }) }) })

const HYMN = 97
const cues = readCues(HYMN)
const cueAt = (t) => cues.filter((c) => c.start <= t).at(-1)
const state = (over = {}) => ({
  hymn: HYMN, lyrics: String(HYMN), position: 0, at: env.share.now(), playing: false, duration: 30,
  black: false, showLyrics: true, colorMode: 'dark', ...over,
})

describe('/transmision in WebKit', () => {
  test('the sung word lit on a transparent page, within the safe area; black shows nothing', async () => {
    env.share.publish(state({ position: 5.1 }), 'cantado')
    const s = await openSession(env, `${env.share.url}/transmision`, { width: 1280, height: 720 })
    const word = cueAt(5.1).word
    await s.until((w) => document.querySelector('.overlay-word.is-lit')?.textContent === w
      && !document.querySelector('.overlay-fade-enter-active'), 'the lit word', 20_000, word)
    const seen = await s.js(readOverlay)
    assert.deepEqual({ ...seen, label: undefined, lines: undefined }, { ...expectedAt(word), label: undefined, lines: undefined })
    assert.match(seen.label, /^(Estrofa \d+ de \d+|Coro)$/)
    assert.ok(seen.lines.join(' ').includes(word))

    env.share.publish(state({ position: 5.1, black: true }))
    await s.until(() => document.querySelector('[data-testid=overlay]')?.dataset.content === 'none' && !document.querySelector('.overlay-block'), 'nothing shown')
    await s.close()
  })
})
