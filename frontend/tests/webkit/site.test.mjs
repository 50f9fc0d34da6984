// The website's main paths in WebKit (WebKitGTK's MiniBrowser, each test in a fresh
// profile): the finder's search and its one clear button, the presenter playing a
// synthesised recording with its screens and lit word, the browser library refused where the
// engine cannot write it, and a service link opened cold.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { By } from 'selenium-webdriver'
import { SITE, readCues, readHymn, readSequence } from '../helpers/browser.mjs'
import { startRecordingsServer } from '../helpers/recordings-server.mjs'
import { startSiteWithAudio } from '../helpers/audio-server.mjs'
import { differingPixels, openSession, settledPixelsOf, setUpWebKit } from '../helpers/webkit.mjs'

// The shortest hymn of the sample (about 16 s), with its synthesised recording.
const HYMN = 538
const record = readHymn(HYMN)
const sequence = readSequence(HYMN)
const cues = readCues(HYMN)

const env = setUpWebKit({
  start: async () => {
    const audio = await startRecordingsServer({ hymns: [HYMN] })
    return { audio, site: await startSiteWithAudio({ root: SITE, audio }) }
  },
})

const hydrated = () => window.useNuxtApp?.().isHydrating === false

describe('the finder', () => {
  test('a search lists its hymns; only the page\'s own "Limpiar búsqueda" clears it, no engine glyph beside it', async () => {
    const s = await openSession(env, `${env.site.url}/online`)
    await s.until(hydrated, 'the finder')
    const input = await s.driver.findElement(By.css('#searchHymn'))
    await input.sendKeys('12')
    await s.until(() => document.querySelector('[data-testid=result-count]')?.textContent.trim() === 'Encontramos 11 himnos', 'eleven hymns')
    const numbers = await s.js(() => [...document.querySelectorAll('[data-testid=hymn-card]')].map((c) => Number(c.dataset.number)))
    assert.deepEqual(numbers.slice(0, 11).sort((a, b) => a - b), [12, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129])

    // The field as drawn, against the same field with the engine's cancel button taken out
    // of the layout: any glyph of the engine's makes them differ.
    await s.js(() => document.activeElement.blur())
    const field = '[data-testid=input-search] .search-field'
    const drawn = await settledPixelsOf(s, field)
    await s.js(() => {
      const style = document.createElement('style')
      style.textContent = '#searchHymn::-webkit-search-cancel-button { display: none !important }'
      document.head.append(style)
      return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))
    })
    assert.equal(differingPixels(drawn, await settledPixelsOf(s, field)), 0, 'the engine draws no clear glyph of its own')

    await s.driver.findElement(By.css('[data-testid=clear-search]')).click()
    await s.until(() => document.querySelector('#searchHymn').value === '' && !document.querySelector('[data-testid=clear-search]'), 'the search cleared')
    await s.close()
  })
})

describe('the presenter', () => {
  const contentOf = (entry) => record.verses.find((v) => v.id === entry.verseId).contents.find((c) => c.id === entry.verseContentId).content
  const wordsOf = (content) => content.split(/\r?\n/).map((l) => l.trim().split(/\s+/).filter(Boolean)).filter((l) => l.length)

  test('plays by itself; the screen and the lit word are the ones sung; pause shows as paused', async () => {
    const s = await openSession(env, `${env.site.url}/online/${HYMN}`)
    await s.until(() => {
      const a = document.querySelector('[data-testid=audio]')
      return a && !a.paused && a.currentTime > 0.5
    }, 'the recording playing')
    assert.equal(await s.js(() => document.querySelector('[data-testid=btn-play]').getAttribute('aria-label')), 'Pausar')
    assert.equal(await s.js(() => document.querySelector('[data-testid=audio]').currentSrc), `${env.audio.url}/cantado/${encodeURIComponent(record.mp3Filename)}`)

    await s.driver.findElement(By.css('[data-testid=btn-play]')).click()
    await s.until(() => document.querySelector('[data-testid=audio]').paused
      && document.querySelector('[data-testid=btn-play]').getAttribute('aria-label') === 'Reproducir', 'paused')

    for (const cue of [cues[2], cues[Math.floor(cues.length / 2)], cues.at(-1)]) {
      const t = cue.start + 0.1
      await s.js((x) => new Promise((resolve) => {
        const a = document.querySelector('[data-testid=audio]')
        a.addEventListener('seeked', () => requestAnimationFrame(() => requestAnimationFrame(resolve)), { once: true })
        a.currentTime = x
      }), t)
      const entry = sequence.filter((e) => e.timestamp <= t).pop()
      const view = await s.js(() => ({
        lines: [...document.querySelectorAll('[data-testid=lyric-line]')].map((p) => [...p.querySelectorAll('.lyric-word')].map((w) => w.textContent)),
        current: [...document.querySelectorAll('.lyric-word.is-current')].map((w) => w.textContent),
      }))
      assert.deepEqual(view.lines, wordsOf(contentOf(entry)), `screen at ${t}`)
      assert.deepEqual(view.current, [cue.word], `word at ${t}`)
    }
    assert.equal(await s.js(() => document.querySelector('[data-testid=btn-play]').getAttribute('aria-label')), 'Reproducir')
    await s.close()
  })
})

describe('the browser library', () => {
  test('not offered where the engine cannot write it: "not available" on /biblioteca, nothing on the finder even when remembered on', async () => {
    const s = await openSession(env, `${env.site.url}/biblioteca`)
    await s.until(() => document.querySelector('[data-testid=browser-library-unsupported]'), 'the library refused')
    assert.equal(await s.js(() => document.querySelector('[data-testid=enable-browser-library]') === null), true)
    // The engine has the file system's entry point, which is all the page once looked at.
    assert.equal(await s.js(() => typeof navigator.storage?.getDirectory), 'function')

    // A browser where it was turned on before (or an installed app): the page behaves as one without a library.
    await s.js(() => localStorage.setItem('cantorio-biblioteca', 'activada'))
    await s.get(`${env.site.url}/online/${HYMN}`)
    await s.until(() => {
      const a = document.querySelector('[data-testid=audio]')
      return a && !a.paused && a.currentTime > 0.3
    }, 'the recording playing from the audio host')
    assert.equal(await s.js(() => document.querySelector('[data-testid=audio]').currentSrc), `${env.audio.url}/cantado/${encodeURIComponent(record.mp3Filename)}`)
    await s.get(`${env.site.url}/online`)
    await s.until(hydrated, 'the finder')
    assert.equal(await s.js(() => document.querySelector('[data-testid=desktop-audio-banner]')), null)
    await s.close()
  })
})
