// The finder and the presenter in Firefox on the built site: a hymn by its number and by
// its title's words, opened; the presenter playing a synthesised recording (each word
// spoken at its cue's start) from an audio server on 127.0.0.1 into the test's own sound
// server, the screen and the lit word of the moment, pause and play again.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { SITE, pausePresenterAt, readCues, readHymn, readSequence } from '../helpers/browser.mjs'
import { byTestId, fill, openPage, setUpFirefox, text, waitForText } from '../helpers/firefox.mjs'
import { startRecordingsServer } from '../helpers/recordings-server.mjs'
import { startSiteWithAudio } from '../helpers/audio-server.mjs'

// The shortest hymn of the sample (about 16 s).
const HYMN = 538
const record = readHymn(HYMN)
const sequence = readSequence(HYMN)
const cues = readCues(HYMN)
const contentOf = (entry) => record.verses.find((v) => v.id === entry.verseId).contents.find((c) => c.id === entry.verseContentId).content
const wordsOf = (content) => content.split(/\r?\n/).map((l) => l.trim().split(/\s+/).filter(Boolean)).filter((l) => l.length)

const env = setUpFirefox({
  start: async () => {
    const audio = await startRecordingsServer({ hymns: [HYMN] })
    return { audio, site: await startSiteWithAudio({ root: SITE, audio }) }
  },
  sound: true,
})

async function openFinder() {
  const opened = await openPage(env.browser, `${env.site.url}/online`)
  await waitForText(opened.page, byTestId('result-count'), /613/)
  return opened
}

const settled = (page) => page.waitForFunction(() => !document.querySelector('[data-testid=searching]'))
const path = (page) => page.evaluate(() => location.pathname)

describe('the finder in Firefox', () => {
  test('a number typed with no focus names its hymn; Enter opens it', async () => {
    const { context, page, errors } = await openFinder()
    await page.keyboard.press('2')
    await page.keyboard.press('5')
    assert.equal(await text(page, byTestId('keypad-display')), '25')
    assert.equal(await text(page, byTestId('keypad-status')), readHymn(25).title)
    await page.keyboard.press('Enter')
    await page.waitForFunction(() => location.pathname === '/online/25')
    await page.waitForSelector(byTestId('play-hymn'))
    assert.deepEqual(errors, [])
    await context.close()
  })

  test('words of a title put that hymn first; Enter opens the best match', async () => {
    const { context, page } = await openFinder()
    const title = readHymn(HYMN).title
    await fill(page, '#searchHymn', title.toLowerCase())
    await settled(page)
    assert.equal(await page.$eval(byTestId('hymn-card'), (c) => Number(c.dataset.number)), HYMN)
    await page.keyboard.press('Enter')
    await page.waitForFunction((n) => location.pathname === `/online/${n}`, {}, HYMN)
    assert.equal(await path(page), `/online/${HYMN}`)
    await context.close()
  })
})

const audioPlaying = (page, past = 0.5) => page.waitForFunction((x) => {
  const a = document.querySelector('[data-testid=audio]')
  return a && !a.paused && !a.error && a.currentTime > x
}, { timeout: 20_000 }, past)

const playLabel = (page) => page.$eval(byTestId('btn-play'), (b) => b.getAttribute('aria-label'))

describe('the presenter in Firefox', () => {
  test('plays by itself; the screen and the lit word are those sung at the moment; pause and play', async () => {
    const { context, page, errors } = await openPage(env.browser, `${env.site.url}/online/${HYMN}`)
    await audioPlaying(page)
    assert.equal(await playLabel(page), 'Pausar')
    assert.equal(await page.$eval(byTestId('audio'), (a) => a.currentSrc), `${env.audio.url}/cantado/${encodeURIComponent(record.mp3Filename)}`)

    for (const entry of [sequence[0], sequence.at(-1)]) {
      const t = entry.timestamp + 0.4
      await pausePresenterAt(page, t)
      const shown = await page.evaluate(() => ({
        lines: [...document.querySelectorAll('[data-testid=lyric-line]')].map((p) => [...p.querySelectorAll('.lyric-word')].map((w) => w.textContent)),
        current: [...document.querySelectorAll('.lyric-word.is-current')].map((w) => w.textContent),
      }))
      assert.deepEqual(shown.lines, wordsOf(contentOf(entry)), `screen at ${t}`)
      assert.deepEqual(shown.current, [cues.filter((c) => c.start <= t).at(-1).word], `word at ${t}`)
      assert.equal(await playLabel(page), 'Reproducir')
    }

    await page.click(byTestId('btn-play'))
    await audioPlaying(page, sequence.at(-1).timestamp + 0.6)
    assert.equal(await playLabel(page), 'Pausar')
    await page.click(byTestId('btn-play'))
    await page.waitForFunction(() => document.querySelector('[data-testid=audio]').paused)
    assert.equal(await playLabel(page), 'Reproducir')
    assert.deepEqual(errors, [])
    await context.close()
  })
})
