// The installable web app on the built site: the manifests, the start-up hook's states,
// the service worker's precache (pages load with the network off after a first visit) and
// its audio cache (a recording played once comes from the cache; ranges are sliced).
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { startAudioServer } from '../helpers/audio-server.mjs'
import { AUTOPLAY_ARGS, SITE, readHymn, setUp } from '../helpers/browser.mjs'
import { AUDIO_HOST_RULES, startSiteWithMappedAudio } from '../helpers/sw-site.mjs'

const hymn1 = readHymn(1)
// Recordings the audio server answers with 404 for now (by file name).
const refused = new Set()

const env = setUp({
  start: async () => {
    const audio = await startAudioServer({ seconds: 20, available: (_kind, name) => !refused.has(name) })
    const audioSize = (await (await fetch(`${audio.url}/cantado/x.mp3`)).arrayBuffer()).byteLength
    return { audio, audioSize, site: await startSiteWithMappedAudio({ root: SITE, audio }) }
  },
  args: [...AUDIO_HOST_RULES, ...AUTOPLAY_ARGS],
})

describe('web app manifests', () => {
  test('/manifest.webmanifest is linked and holds the app identity', async () => {
    const manifest = JSON.parse(readFileSync(join(SITE, 'manifest.webmanifest'), 'utf8'))
    assert.deepEqual(manifest, {
      name: 'Cantorio Velmarista PC',
      short_name: 'Cantorio',
      description: 'Cantorio Velmarista Online: 613 himnos con letra y audio, disponible sin internet.',
      start_url: '/',
      scope: '/',
      display: 'standalone',
      background_color: '#070a12',
      theme_color: '#070a12',
      lang: 'es',
      icons: [
        { src: '/android-chrome-192x192.png', sizes: '192x192', type: 'image/png' },
        { src: '/android-chrome-512x512.png', sizes: '512x512', type: 'image/png' },
        { src: '/apple-touch-icon.png', sizes: '180x180', type: 'image/png' },
      ],
    })
    const site2 = JSON.parse(readFileSync(join(SITE, 'site.webmanifest'), 'utf8'))
    assert.equal(site2.name, '')
    assert.equal(site2.short_name, '')
    assert.equal(site2.theme_color, '#ffffff')
    assert.equal(site2.background_color, '#ffffff')
    assert.equal(site2.display, 'standalone')
    assert.deepEqual(site2.icons.map((i) => i.src), ['/android-chrome-192x192.png', '/android-chrome-512x512.png'])
    assert.match(readFileSync(join(SITE, 'index.html'), 'utf8'), /<link rel="manifest" href="\/manifest.webmanifest">/)
  })
})

describe('start-up hook', () => {
  const states = (page) => page.evaluate(() => {
    const s = window.useNuxtApp().payload.state
    return { prompt: s['$spwa-install-prompt'] ?? null, can: s['$spwa-can-install'], installed: s['$spwa-is-installed'] }
  })

  test('an offered installation shows "Instalar"; accepting it hides the button', async () => {
    const context = await env.browser.newContext({ serviceWorkers: 'block' })
    const page = await context.newPage()
    await page.goto(`${env.site.url}/contacto`)
    await page.waitForFunction(() => window.useNuxtApp?.().isHydrating === false)
    assert.deepEqual(await states(page), { prompt: null, can: false, installed: false })
    assert.equal(await page.getByRole('button', { name: 'Instalar' }).count(), 0)

    const suppressed = await page.evaluate(() => {
      const event = new Event('beforeinstallprompt', { cancelable: true })
      event.prompt = async () => { window.__prompted = true }
      event.userChoice = Promise.resolve({ outcome: 'accepted', platform: 'web' })
      window.dispatchEvent(event)
      return event.defaultPrevented
    })
    assert.equal(suppressed, true, 'the browser\'s own prompt is suppressed')
    const button = page.getByRole('button', { name: 'Instalar' })
    await button.waitFor()
    await button.click()
    await button.waitFor({ state: 'detached' })
    assert.equal(await page.evaluate(() => window.__prompted), true)
    assert.deepEqual(await states(page), { prompt: null, can: false, installed: false })

    await page.evaluate(() => window.dispatchEvent(new Event('appinstalled')))
    await page.waitForFunction(() => window.useNuxtApp().payload.state['$spwa-is-installed'] === true)
    await context.close()
  })

  test('a dismissed or refused prompt is spent: "Instalar" goes away until the browser offers again', async () => {
    const context = await env.browser.newContext({ serviceWorkers: 'block' })
    const page = await context.newPage()
    await page.goto(`${env.site.url}/contacto`)
    await page.waitForFunction(() => window.useNuxtApp?.().isHydrating === false)
    const offer = (answer) => page.evaluate((a) => {
      const event = new Event('beforeinstallprompt', { cancelable: true })
      event.prompt = a === 'refused' ? async () => { throw new DOMException('not allowed', 'NotAllowedError') } : async () => {}
      event.userChoice = Promise.resolve({ outcome: a === 'refused' ? 'dismissed' : a, platform: 'web' })
      window.dispatchEvent(event)
    }, answer)
    const button = page.getByRole('button', { name: 'Instalar' })
    for (const answer of ['dismissed', 'refused']) {
      await offer(answer)
      await button.waitFor()
      await button.click()
      await button.waitFor({ state: 'detached' })
      assert.deepEqual(await states(page), { prompt: null, can: false, installed: false }, answer)
    }
    await offer('accepted')
    await button.waitFor()
    await context.close()
  })

  test('an offer made while the page starts shows "Instalar" once the page is live, without a hydration mismatch', async () => {
    const context = await env.browser.newContext({ serviceWorkers: 'block' })
    // The browser may offer installation at any moment, also between the start-up hook and
    // the header's hydration: the offer is made as soon as the hook listens for it.
    await context.addInitScript(() => {
      const listen = window.addEventListener
      window.addEventListener = function (type, ...rest) {
        listen.call(this, type, ...rest)
        if (type !== 'beforeinstallprompt') return
        const event = new Event('beforeinstallprompt', { cancelable: true })
        event.prompt = async () => {}
        event.userChoice = Promise.resolve({ outcome: 'dismissed', platform: 'web' })
        queueMicrotask(() => window.dispatchEvent(event))
      }
    })
    const page = await context.newPage()
    const errors = []
    page.on('console', (msg) => { if (msg.type() === 'error') errors.push(msg.text()) })
    await page.goto(`${env.site.url}/contacto`)
    await page.getByRole('button', { name: 'Instalar' }).waitFor()
    assert.deepEqual(errors, [])
    await context.close()
  })

  test('running as an installed app (standalone display) counts as installed', async () => {
    const context = await env.browser.newContext({ serviceWorkers: 'block' })
    await context.addInitScript(() => {
      const original = window.matchMedia.bind(window)
      window.matchMedia = (q) => (q === '(display-mode: standalone)' ? { matches: true, media: q, addEventListener() {}, removeEventListener() {} } : original(q))
    })
    const page = await context.newPage()
    await page.goto(`${env.site.url}/`)
    await page.waitForFunction(() => window.useNuxtApp?.().isHydrating === false)
    assert.equal((await states(page)).installed, true)
    await context.close()
  })
})

describe('service worker', () => {
  let context, page
  before(async () => {
    context = await env.browser.newContext({ locale: 'es-ES', serviceWorkers: 'allow' })
    page = await context.newPage()
    await page.goto(`${env.site.url}/`)
    // The worker takes control once the whole precache is installed.
    await page.waitForFunction(() => navigator.serviceWorker?.controller !== null && navigator.serviceWorker?.controller !== undefined, null, { timeout: 240_000, polling: 500 })
  })
  after(async () => {
    await context?.close()
  })

  test('the precache holds every page, the catalogue and the lyric files, and not the worker itself', async () => {
    const urls = await page.evaluate(async () => {
      const names = await caches.keys()
      const precache = await caches.open(names.find((n) => n.includes('precache')))
      return (await precache.keys()).map((r) => new URL(r.url).pathname)
    })
    const has = new Set(urls)
    for (const path of ['/', '/online', '/online/25', '/online/613', '/docs', '/docs/instalacion', '/contacto', '/terminos', '/200', '/404',
      '/online/25/_payload.json', '/data/himnos.json', '/srt/1.srt', '/srt/613.srt', '/manifest.webmanifest', '/site.webmanifest', '/demo-cantorio.gif']) {
      assert.ok(has.has(path), `${path} is precached`)
    }
    assert.ok(has.has('/culto'), 'the order of service is precached')
    for (const path of ['/sw.js', '/robots.txt', '/sitemap.xml', '/sitemap.css', '/online/25/index.html']) assert.ok(!has.has(path), `${path} is not precached`)
    assert.ok(urls.some((u) => /^\/workbox-/.test(u)) === false)

    // Opened in the browser, the files for search engines come from the site, not the app shell.
    await page.goto(`${env.site.url}/sitemap.xml`)
    assert.equal(await page.evaluate(() => document.documentElement.localName), 'urlset')
    await page.goto(`${env.site.url}/robots.txt`)
    assert.match(await page.evaluate(() => document.body.textContent), /^User-agent: \*/)
    await page.goto(`${env.site.url}/`)
  })

  test('a recording played once is served from the cache; ranges are sliced with 206 and 416', async () => {
    const before = env.audio.requests.length
    await page.goto(`${env.site.url}/sincronizar`)
    await page.getByTestId('sync-card').waitFor()
    const play = async () => {
      await page.getByTestId('sync-play').click()
      await page.waitForFunction(() => document.querySelector('audio').currentTime > 0.5, null, { timeout: 20_000 })
      await page.getByTestId('sync-play').click()
    }
    await play()
    const firstPlay = env.audio.requests.slice(before)
    assert.ok(firstPlay.length >= 1)
    assert.ok(firstPlay.every((r) => r.path === `/cantado/${encodeURIComponent(hymn1.mp3Filename)}`))
    assert.ok(firstPlay.every((r) => r.range === null), `the worker fetches the whole recording to store it: ${JSON.stringify(firstPlay)}`)
    await page.waitForFunction(async () => (await (await caches.open('cantorio-audio')).keys()).length === 1)

    await page.reload()
    await page.getByTestId('sync-card').waitFor()
    const afterFirst = env.audio.requests.length
    await play()
    // Seeking in the cached recording asks the worker for a range.
    await page.evaluate(() => new Promise((ok) => {
      const el = document.querySelector('audio')
      el.addEventListener('seeked', ok, { once: true })
      el.currentTime = 12
    }))
    assert.equal(env.audio.requests.length, afterFirst, 'no network request for the second play or the seek')

    const src = await page.evaluate(() => document.querySelector('audio').src)
    const answers = await page.evaluate(async (url) => {
      const ask = async (range) => {
        const r = await fetch(url, { headers: { Range: range } })
        return { status: r.status, statusText: r.statusText, range: r.headers.get('content-range'), length: r.headers.get('content-length'), bytes: (await r.arrayBuffer()).byteLength }
      }
      return [await ask('bytes=100-199'), await ask('bytes=5000-'), await ask('bytes=99999999-')]
    }, src)
    assert.deepEqual(answers[0], { status: 206, statusText: 'Partial Content', range: `bytes 100-199/${env.audioSize}`, length: '100', bytes: 100 })
    assert.equal(answers[1].status, 206)
    assert.equal(answers[1].range, `bytes 5000-${env.audioSize - 1}/${env.audioSize}`)
    assert.equal(answers[1].bytes, env.audioSize - 5000)
    assert.equal(answers[2].status, 416)
    assert.equal(answers[2].statusText, 'Range Not Satisfiable')
    assert.equal(env.audio.requests.length, afterFirst)
  })

  test('"Reintentar" goes past the cache, and the recording it gets is stored under its plain address', async () => {
    const hymn = readHymn(25)
    const path = `/cantado/${encodeURIComponent(hymn.mp3Filename)}`
    const playing = () => page.waitForFunction(() => {
      // The player may not be drawn yet right after a navigation.
      const a = document.querySelector('[data-testid=audio]')
      return a && !a.paused && a.currentTime > 0.5
    }, null, { timeout: 20_000 })
    refused.add(hymn.mp3Filename)
    await page.goto(`${env.site.url}/online/25`)
    await page.getByTestId('status-error').waitFor({ timeout: 20_000 })
    refused.delete(hymn.mp3Filename)
    await page.getByRole('button', { name: 'Reintentar' }).click()
    await playing()
    assert.ok(env.audio.requests.some((r) => r.path === path && r.search === '?retry=1'), 'the retry reached the audio server')

    const stored = await page.evaluate(async () => (await (await caches.open('cantorio-audio')).keys()).map((r) => r.url))
    const ours = stored.filter((u) => new URL(u).pathname === path)
    assert.deepEqual(ours.map((u) => new URL(u).search), [''], `stored under the plain address only: ${JSON.stringify(stored)}`)

    // The next visit plays it from the cache.
    const before = env.audio.requests.length
    await page.goto(`${env.site.url}/online/25`)
    await playing()
    assert.deepEqual(env.audio.requests.slice(before).filter((r) => r.path === path), [])
    await page.goto(`${env.site.url}/`)
  })

  test('after a first visit, pages load with the network off', async () => {
    await env.site.close()
    try {
      await page.goto(`${env.site.url}/online/25`)
      await page.waitForFunction(() => document.title.startsWith('Himno 25'), null, { timeout: 20_000 })

      const response = await page.goto(`${env.site.url}/docs/instalacion/`)
      assert.equal(response.status(), 200)
      await page.waitForFunction(() => document.title === 'Instalación Offline | Documentación Cantorio Velmarista', null, { timeout: 20_000 })
      await page.getByRole('heading', { name: 'Instalación del Cantorio Velmarista' }).waitFor()

      // The order of service, with what this browser keeps.
      await page.goto(`${env.site.url}/culto`)
      await page.getByTestId('service-page').waitFor({ timeout: 20_000 })
      await page.waitForFunction(() => document.title === 'Orden del culto | Cantorio Velmarista PC', null, { timeout: 20_000 })

      // Not precached: the start page answers, and its router shows the timing tool.
      await page.goto(`${env.site.url}/sincronizar?utm_source=x`)
      await page.getByTestId('sync-tool').waitFor({ timeout: 20_000 })
      await page.waitForFunction(() => document.title === 'Sincronizar Letra | Cantorio Velmarista PC', null, { timeout: 20_000 })
      await page.getByTestId('sync-card').waitFor({ timeout: 20_000 })
    } finally {
      env.site = await startSiteWithMappedAudio({ root: SITE, audio: env.audio, port: Number(new URL(env.site.url).port) })
    }
  })
})
