// The hymn presenter on the built site, playing synthesised recordings (each word spoken at
// its cue's start) from an audio server on 127.0.0.1: it starts by itself, the screen and
// the highlighted word follow the recording, track kinds switch in place, failures show the
// badge and retry past the cache, and the end repeats or returns.
import assert from 'node:assert/strict'
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, test } from 'node:test'
import { AUTOPLAY_ARGS, SITE, collectErrors, pausePresenterAt, readCues, readHymn, readSequence, setUp } from '../helpers/browser.mjs'
import { startRecordingsServer } from '../helpers/recordings-server.mjs'
import { startSiteWithAudio } from '../helpers/audio-server.mjs'

// The shortest hymn of the sample (about 16 s): short recordings keep the tests quick.
const HYMN = 538
// A hymn the audio server has no recording of.
const MISSING = 372

const record = readHymn(HYMN)
const sequence = readSequence(HYMN)

const cues = readCues(HYMN)
const contentOf = (entry) => record.verses.find((v) => v.id === entry.verseId).contents.find((c) => c.id === entry.verseContentId).content
const wordsOf = (content) => content.split(/\r?\n/).map((l) => l.trim().split(/\s+/).filter(Boolean)).filter((l) => l.length)

const env = setUp({
  start: async () => {
    const audio = await startRecordingsServer({ hymns: [HYMN] })
    return { audio, site: await startSiteWithAudio({ root: SITE, audio }) }
  },
  args: AUTOPLAY_ARGS,
})

async function openPresenter(number = HYMN, { storage = {}, from } = {}) {
  const context = await env.browser.newContext({ locale: 'es-ES', serviceWorkers: 'block' })
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem('seeded')) return
    sessionStorage.setItem('seeded', '1')
    for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v)
  }, storage)
  const page = await context.newPage()
  const errors = collectErrors(page)
  const warnings = []
  page.on('console', (msg) => {
    if (msg.type() === 'warning') warnings.push(msg.text())
  })
  if (from) {
    await page.goto(env.site.url + from)
    await page.waitForFunction(() => window.useNuxtApp?.().isHydrating === false)
    await page.evaluate((n) => window.useNuxtApp().$router.push(`/online/${n}`), number)
  } else {
    await page.goto(`${env.site.url}/online/${number}`)
  }
  await page.getByTestId('play-hymn').waitFor()
  return { context, page, errors, warnings }
}

const audioState = (page) => page.evaluate(() => {
  const a = document.querySelector('[data-testid=audio]')
  return { t: a.currentTime, paused: a.paused, src: a.currentSrc, duration: a.duration }
})
const waitPlayingPast = (page, t) => page.waitForFunction((x) => {
  const a = document.querySelector('[data-testid=audio]')
  return !a.paused && a.currentTime > x
}, t, { timeout: 20000 })

const shown = (page) => page.evaluate(() => ({
  titleCard: Boolean(document.querySelector('[data-testid=title-card]')),
  lines: [...document.querySelectorAll('[data-testid=lyric-line]')].map((p) => [...p.querySelectorAll('.lyric-word')].map((w) => w.textContent)),
  current: [...document.querySelectorAll('.lyric-word.is-current')].map((w) => w.textContent),
  past: document.querySelectorAll('.lyric-word.is-past').length,
}))

describe('presenter', () => {
  test('opens and plays by itself, from the audio server, and records the hymn as recent', async () => {
    const { context, page, errors } = await openPresenter()
    await waitPlayingPast(page, 0.5)
    const state = await audioState(page)
    assert.equal(state.src, `${env.audio.url}/cantado/${encodeURIComponent(record.mp3Filename)}`)
    assert.equal(await page.getByTestId('btn-play').getAttribute('aria-label'), 'Pausar')
    assert.equal(await page.getByTestId('status-loading').count(), 0)
    const recent = JSON.parse(await page.evaluate(() => localStorage.getItem('cantorio_recent_hymns_v1')))
    assert.equal(recent[0].id, HYMN)
    assert.equal(await page.getByTestId('mode-cantado').getAttribute('aria-pressed'), 'true')
    assert.match(await page.getByTestId('time-total').textContent(), /^00:1\d$/)
    assert.deepEqual(errors, [])
    await context.close()
  })

  test('the screen and the highlighted word are the ones sung at each sampled time', async () => {
    const { context, page } = await openPresenter()
    await waitPlayingPast(page, 0.2)
    // Before the first timestamp: the title card.
    await pausePresenterAt(page, sequence[0].timestamp - 0.3)
    assert.equal((await shown(page)).titleCard, true)
    assert.match(await page.getByTestId('title-card').textContent(), new RegExp(`${HYMN}\\s*${record.title}`))

    const samples = [0, 3, Math.floor(cues.length / 2), cues.length - 2, cues.length - 1].map((i) => cues[i].start + 0.1)
    for (const entry of sequence) samples.push(entry.timestamp + 0.03)
    for (const t of samples) {
      await pausePresenterAt(page, t)
      const entry = sequence.filter((e) => e.timestamp <= t).pop()
      const sung = cues.filter((c) => c.start <= t).pop()
      const view = await shown(page)
      assert.deepEqual(view.lines, wordsOf(contentOf(entry)), `screen at ${t}`)
      assert.deepEqual(view.current, [sung.word], `word at ${t}`)
    }

    // While playing, the highlight keeps up with the recording (within a frame or two).
    await page.getByTestId('btn-play').click()
    await waitPlayingPast(page, cues[cues.length - 1].start - 3)
    const live = await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => ok({
      t: document.querySelector('[data-testid=audio]').currentTime,
      word: document.querySelector('.lyric-word.is-current')?.textContent,
    }))))
    const candidates = cues.filter((c) => c.start <= live.t + 0.05 && c.end >= live.t - 0.1).map((c) => c.word)
    assert.ok(candidates.includes(live.word), `${live.word} at ${live.t} among ${candidates}`)
    await context.close()
  })

  test('"Ver letra" off shows the stored text of the screen; on again, the words', async () => {
    const { context, page } = await openPresenter()
    await waitPlayingPast(page, 0.2)
    await pausePresenterAt(page, sequence[0].timestamp + 0.5)
    await page.getByTestId('btn-lyrics').click()
    assert.equal(await page.getByTestId('btn-lyrics').getAttribute('aria-pressed'), 'false')
    assert.equal(await page.getByTestId('lyric-plain').innerText(), contentOf(sequence[0]).replace(/\r\n/g, '\n'))
    assert.equal(await page.locator('.lyric-word').count(), 0)
    await page.getByTestId('btn-lyrics').click()
    assert.equal(await page.locator('.lyric-word.is-current').count(), 1)
    await context.close()
  })

  test('switching track kind continues at the same time, playing, and stores the mode', async () => {
    const { context, page } = await openPresenter()
    await waitPlayingPast(page, 4)
    const before = (await audioState(page)).t
    await page.getByTestId('mode-instrumental').click()
    await page.waitForFunction(() => document.querySelector('[data-testid=audio]').currentSrc.includes('/instrumental/'))
    await waitPlayingPast(page, before)
    const after = await audioState(page)
    assert.ok(after.t >= before && after.t < before + 2, `continued at ${after.t} after ${before}`)
    assert.equal(await page.getByTestId('mode-instrumental').getAttribute('aria-pressed'), 'true')
    assert.equal(await page.getByTestId('mode-cantado').getAttribute('aria-pressed'), 'false')
    assert.equal(await page.evaluate(() => localStorage.getItem('cantorio-modo')), 'instrumental')
    assert.ok(env.audio.requests.some((r) => (r.path + r.search).startsWith(`/instrumental/${encodeURIComponent(record.mp3Filename)}`)))
    await context.close()
  })

  test('a stored mode opens with that track kind', async () => {
    const { context, page } = await openPresenter(HYMN, { storage: { 'cantorio-modo': 'acapella' } })
    await waitPlayingPast(page, 0.2)
    assert.match((await audioState(page)).src, /\/acapella\//)
    assert.equal(await page.getByTestId('mode-acapella').getAttribute('aria-pressed'), 'true')
    await context.close()
  })

  // The head of the hymn page starts the recording before the page's code runs; the player
  // then plays that same element. Where the browser's library is on, the player chooses.
  for (const [label, storage, kind, inHead] of [
    ['no stored mode', {}, 'cantado', true],
    ['stored instrumental', { 'cantorio-modo': 'instrumental' }, 'instrumental', true],
    ['a stored word that is no kind', { 'cantorio-modo': 'karaoke' }, 'cantado', true],
    ['the browser\'s library on', { 'cantorio-biblioteca': 'activada' }, 'cantado', false],
  ]) {
    test(`the recording's request leaves from the page's head (${label}), once, without the catalogue`, async () => {
      const context = await env.browser.newContext({ locale: 'es-ES', serviceWorkers: 'block' })
      await context.addInitScript((entries) => {
        for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v)
        window.__loads = []
        document.addEventListener('loadstart', (e) => {
          window.__loads.push({ src: e.target.currentSrc || e.target.src, fromHead: e.target.parentNode === document.head })
        }, true)
      }, storage)
      const page = await context.newPage()
      const errors = collectErrors(page)
      const fetched = []
      page.on('request', (r) => fetched.push(new URL(r.url()).pathname))
      await page.goto(`${env.site.url}/online/${HYMN}`)
      await page.getByTestId('play-hymn').waitFor()
      await waitPlayingPast(page, 0.5)
      // The page's own record comes with it: the whole catalogue is not needed.
      assert.ok(!fetched.includes('/data/himnos.json'), 'no catalogue')
      const src = `${env.audio.url}/${kind}/${encodeURIComponent(record.mp3Filename)}`
      assert.deepEqual(await page.evaluate(() => window.__loads), [{ src, fromHead: inHead }])
      assert.equal((await audioState(page)).src, src)
      assert.equal(await page.locator('[data-testid=audio]').count(), 1)
      assert.equal(await page.getByTestId('btn-play').getAttribute('aria-label'), 'Pausar')
      assert.equal(await page.getByTestId(`mode-${kind}`).getAttribute('aria-pressed'), 'true')
      assert.equal(await page.getByTestId('status-loading').count(), 0)
      assert.deepEqual(errors, [])
      await context.close()
    })
  }

  // Enter on the finder starts the recording itself; the presenter then plays that element.
  // With the browser's library on (here empty) the finder looks there first, as the player does.
  for (const [label, storage, beforePresenter] of [
    ['no library', {}, true],
    ['the browser\'s library on, empty', { 'cantorio-biblioteca': 'activada' }, false],
  ]) {
    test(`Enter on the finder starts the recording (${label}), once, and the presenter keeps it`, async () => {
      const context = await env.browser.newContext({ locale: 'es-ES', serviceWorkers: 'block' })
      await context.addInitScript((entries) => {
        for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v)
        window.__loads = []
        document.addEventListener('loadstart', (e) => {
          window.__loads.push({ src: e.target.currentSrc || e.target.src, presenter: Boolean(document.querySelector('[data-testid=play-hymn]')) })
        }, true)
      }, storage)
      const page = await context.newPage()
      const errors = collectErrors(page)
      await page.goto(`${env.site.url}/online`)
      await page.waitForFunction(() => document.querySelector('[data-testid=result-count]')?.textContent.includes('613'))
      for (const key of String(HYMN)) {
        await page.keyboard.press(key)
        await page.waitForTimeout(150)
      }
      await page.keyboard.press('Enter')
      await page.getByTestId('play-hymn').waitFor()
      await waitPlayingPast(page, 0.5)
      const src = `${env.audio.url}/cantado/${encodeURIComponent(record.mp3Filename)}`
      assert.deepEqual(await page.evaluate(() => window.__loads), [{ src, presenter: !beforePresenter }])
      assert.equal(await page.locator('audio').count(), 1)
      assert.equal((await audioState(page)).src, src)
      assert.equal(await page.getByTestId('btn-play').getAttribute('aria-label'), 'Pausar')
      assert.equal(await page.getByTestId('status-loading').count(), 0)
      assert.deepEqual(errors, [])
      await context.close()
    })
  }

  test('a missing recording shows the badge; "Reintentar" asks again with retry=1, then retry=2', async () => {
    const missing = readHymn(MISSING)
    const path = `/cantado/${encodeURIComponent(missing.mp3Filename)}`
    const { context, page, warnings } = await openPresenter(MISSING)
    await page.getByTestId('status-error').waitFor()
    // Exactly the failure and its retry: nothing else belongs inside the badge.
    assert.equal((await page.getByTestId('status-error').innerText()).replace(/\s+/g, ' ').trim(), 'No se pudo cargar el audio Reintentar')
    assert.equal(await page.getByTestId('btn-play').getAttribute('aria-label'), 'Reproducir')
    for (const n of [1, 2]) {
      await page.getByRole('button', { name: 'Reintentar' }).click()
      await page.waitForFunction((p) => document.querySelector('[data-testid=audio]').currentSrc.endsWith(p), `${path}?retry=${n}`)
      await page.getByTestId('status-error').waitFor()
      assert.ok(env.audio.requests.some((r) => r.path + r.search === `${path}?retry=${n}`), `request with retry=${n}`)
    }
    assert.deepEqual(warnings.filter((w) => w.includes('Reproductor en pausa')), [])
    await context.close()
  })

  test('with repeat on, the end restarts the recording from 0', async () => {
    const { context, page } = await openPresenter()
    await waitPlayingPast(page, 0.2)
    await page.getByTestId('btn-loop').click()
    assert.equal(await page.getByTestId('btn-loop').getAttribute('aria-pressed'), 'true')
    const url = page.url()
    await page.evaluate(() => {
      const a = document.querySelector('[data-testid=audio]')
      window.__ended = 0
      a.addEventListener('ended', () => window.__ended++)
      a.currentTime = a.duration - 0.6
    })
    await page.waitForFunction(() => window.__ended > 0, null, { timeout: 10000 })
    await waitPlayingPast(page, 0.3)
    assert.ok((await audioState(page)).t < 5)
    await new Promise((ok) => setTimeout(ok, 1300))
    assert.equal(page.url(), url)
    await context.close()
  })

  test('without repeat, the page goes back one second after the end', async () => {
    const { context, page } = await openPresenter(HYMN, { from: '/contacto' })
    await waitPlayingPast(page, 0.2)
    await page.evaluate(() => {
      const a = document.querySelector('[data-testid=audio]')
      a.addEventListener('ended', () => { window.__endedAt = performance.now() })
      a.currentTime = a.duration - 0.6
    })
    await page.waitForURL(`${env.site.url}/contacto`, { timeout: 10000 })
    const waited = await page.evaluate(() => performance.now() - window.__endedAt)
    assert.ok(waited >= 950, `went back ${waited} ms after the end`)
    await context.close()
  })

  test('leaving before that second cancels the return', async () => {
    const { context, page } = await openPresenter(HYMN, { from: '/contacto' })
    await waitPlayingPast(page, 0.2)
    await page.evaluate(() => {
      const a = document.querySelector('[data-testid=audio]')
      a.addEventListener('ended', () => window.useNuxtApp().$router.push('/terminos'), { once: true })
      a.currentTime = a.duration - 0.6
    })
    await page.waitForURL(`${env.site.url}/terminos`, { timeout: 10000 })
    await new Promise((ok) => setTimeout(ok, 1500))
    assert.equal(page.url(), `${env.site.url}/terminos`)
    await context.close()
  })
})

// The desktop shell's bridge, played by the test: a library status, and the address the
// shell's track server would stream the track from (`track`: 'real' the audio server's
// recording under another address, 'junk' bytes that are no recording, or 'fail' for a
// command error).
function standInBridge({ track, trackUrl }) {
  window.__calls = []
  window.__DESKTOP_BRIDGE__ = {
    async invoke(cmd, args) {
      window.__calls.push([cmd, args])
      if (cmd === 'get_audio_status') return { ready: true, totalCount: 3, foundDownloadZip: null }
      if (cmd === 'hymn_audio_url') {
        if (track === 'fail') throw 'Archivo no encontrado: /biblioteca/cantado/538.mp3'
        if (track === 'junk') return `data:audio/mpeg;base64,${btoa('esto no es un mp3 '.repeat(200))}`
        return trackUrl
      }
      throw `unknown ${cmd}`
    },
    async listen() { return async () => {} },
    async open() { return null },
  }
}

async function openInShell(track) {
  const context = await env.browser.newContext({ locale: 'es-ES', serviceWorkers: 'block' })
  const trackUrl = `${env.audio.url}/cantado/${encodeURIComponent(record.mp3Filename)}?library`
  await context.addInitScript(standInBridge, { track, trackUrl })
  const page = await context.newPage()
  const warnings = []
  page.on('console', (msg) => {
    if (msg.type() === 'warning') warnings.push(msg.text())
  })
  await page.goto(`${env.site.url}/online/${HYMN}`)
  await page.getByTestId('play-hymn').waitFor()
  return { context, page, warnings, trackUrl }
}
const mp3Requests = () => env.audio.requests.filter((r) => r.path + r.search === `/cantado/${encodeURIComponent(record.mp3Filename)}`).length

describe('presenter in the desktop shell (stand-in bridge)', () => {
  test('a track of the offline library plays from the address the shell hands out', async () => {
    const before = mp3Requests()
    const { context, page, warnings, trackUrl } = await openInShell('real')
    await waitPlayingPast(page, 0.5)
    assert.equal((await audioState(page)).src, trackUrl)
    const calls = await page.evaluate(() => window.__calls)
    assert.deepEqual(calls.find(([c]) => c === 'hymn_audio_url')[1], { hymnType: 'cantado', filename: record.mp3Filename })
    assert.equal(calls.filter(([c]) => c === 'read_hymn_audio').length, 0, 'no bytes cross the bridge')
    assert.equal(mp3Requests(), before, 'nothing streamed from the audio server\'s own address')
    assert.deepEqual(warnings.filter((w) => w.includes('[PlayHymn]')), [])
    await context.close()
  })

  test('an unplayable local track moves once to the audio server, with the warning, and plays', async () => {
    const { context, page, warnings } = await openInShell('junk')
    await page.waitForFunction((u) => document.querySelector('[data-testid=audio]').currentSrc.startsWith(u), env.audio.url)
    await waitPlayingPast(page, 0.5)
    assert.deepEqual(warnings.filter((w) => w.includes('[PlayHymn]')), ['[PlayHymn] Pista local (cantado) no disponible; activando stream online...'])
    assert.equal(await page.getByTestId('status-error').count(), 0)
    assert.equal(await page.getByTestId('status-loading').count(), 0)
    await context.close()
  })

  test('a failed local read uses the audio server at once', async () => {
    const { context, page, warnings } = await openInShell('fail')
    await waitPlayingPast(page, 0.5)
    assert.ok((await audioState(page)).src.startsWith(env.audio.url))
    assert.ok(warnings.some((w) => w.startsWith(`[useHymns] No se pudo leer pista local (cantado/${record.mp3Filename}):`)), warnings.join('\n'))
    assert.deepEqual(warnings.filter((w) => w.includes('[PlayHymn]')), [])
    await context.close()
  })
})

describe('presenter page as prerendered', () => {
  test('every hymn has its preview picture, and the four root pictures exist', () => {
    for (let n = 1; n <= 613; n++) assert.ok(existsSync(join(SITE, 'og', 'hymnos', `${n}.png`)), `og/hymnos/${n}.png`)
    for (const n of [219, 281, 312, 331]) assert.ok(existsSync(join(SITE, `${n}.png`)), `${n}.png`)
  })

  const html = (n) => readFileSync(join(SITE, 'online', String(n), 'index.html'), 'utf8')
  const attr = (page, re) => (re.exec(page) ?? [])[1]

  for (const [n, image] of [[25, '/og/hymnos/25.png'], [219, '/219.png'], [331, '/331.png'], [538, '/og/hymnos/538.png']]) {
    test(`hymn ${n}: title, description, canonical link, social image and structured data`, () => {
      const h = readHymn(n)
      const page = html(n)
      const title = `Himno ${n}: ${h.title} | Cantorio Velmarista`
      const description = `Canta y escucha el Himno ${n}: ${h.title}${h.bibleReference ? ` (${h.bibleReference})` : ''}. Letra completa con audio cantado e instrumental en Cantorio Velmarista Online.`
      const unescape = (s) => s?.replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>')
      assert.equal(unescape(attr(page, /<title>([^<]*)<\/title>/)), `${title} | Cantorio Velmarista PC`)
      assert.equal(unescape(attr(page, /<meta name="description" content="([^"]*)"/)), description)
      assert.equal(unescape(attr(page, /<meta property="og:title" content="([^"]*)"/)), title)
      assert.equal(unescape(attr(page, /<meta name="twitter:description" content="([^"]*)"/)), description)
      assert.match(page, new RegExp(`<link rel="canonical" href="https://[^"]+/online/${n}">`))
      assert.match(page, new RegExp(`<meta property="og:image" content="https://[^"]+${image.replace(/\./g, '\\.')}">`))
      assert.match(page, /<meta property="og:image:type" content="image\/png">/)
      assert.match(page, /<meta property="og:image:width" content="1200">/)
      assert.match(page, /<meta property="og:image:height" content="630">/)
      assert.equal(unescape(attr(page, /<meta property="og:image:alt" content="([^"]*)"/)), `Portada del Himno ${n}: ${h.title}`)
      assert.match(page, /<meta property="og:type" content="music\.song">/)
      assert.match(page, /<meta name="twitter:card" content="summary_large_image">/)
      const ld = JSON.parse(attr(page, /<script type="application\/ld\+json"[^>]*>([^<]*)<\/script>/))
      assert.equal(ld['@type'], 'MusicComposition')
      assert.equal(ld.name, h.title)
      assert.equal(ld.composer['@type'], 'Organization')
      assert.equal(ld.inLanguage, 'es')
      assert.match(ld.url, new RegExp(`/online/${n}$`))
      assert.ok(ld.image.endsWith(image))
      assert.equal(ld.description, description)
      // Screen-reader text and the player placeholder are in the prerendered markup.
      assert.ok(page.includes(`<h1>Himno ${n}: ${h.title.replace(/&/g, '&amp;')}</h1>`))
      assert.equal((page.match(/<h2>Estrofa \d+<\/h2>/g) ?? []).length, h.verses.length)
      assert.equal(page.includes('Referencia bíblica: '), Boolean(h.bibleReference))
      assert.ok(page.includes('Cargando reproductor...'))
      const png = readFileSync(join(SITE, image))
      assert.equal(png.subarray(1, 4).toString('ascii'), 'PNG')
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1200, 630])
      const payload = JSON.parse(readFileSync(join(SITE, 'online', String(n), '_payload.json'), 'utf8'))
      assert.ok(JSON.stringify(payload).includes(`hymn-ssr-${n}`))
    })
  }
})
