// The website's own offline library, in Chromium on the built site: off in a plain tab,
// turned on from /biblioteca, filled from a pack chosen in the file chooser or downloaded
// from a server, with the desktop program's panel, status record and messages; the
// tracks land in the origin-private file system, survive a reload, play with no audio
// server, and go away with "Borrar la biblioteca".
import assert from 'node:assert/strict'
import { createHash } from 'node:crypto'
import { readFileSync, readdirSync, statSync } from 'node:fs'
import { createServer } from 'node:http'
import { join } from 'node:path'
import { describe, test } from 'node:test'
import { SITE, collectErrors, newLocalContext, setUp } from '../helpers/browser.mjs'
import { makePacks, removePacks } from '../helpers/packs.mjs'
import { sendFile, startConfiguredSite } from '../helpers/static-server.mjs'

// The chunk that holds the browser library's calls: the one that starts the library's own
// worker by its name (the entry holds the name too, as the stored choice's key, and starts
// the small probe worker, so neither string alone tells).
const LIBRARY_CHUNK = readdirSync(join(SITE, '_nuxt')).find((f) => f.endsWith('.js') && !f.startsWith('worker-')
  && /name:\s*[`'"]cantorio-biblioteca[`'"]/.test(readFileSync(join(SITE, '_nuxt', f), 'utf8')))


/**
 * The download server, on another origin like the real one (CORS, byte ranges). `mode`:
 * "normal", "slow" (the body in small paced pieces), "drop" (the connection is cut
 * after `dropAfter` bytes of a whole-file response: past the first two tracks, inside the
 * large entry that follows them), or "stall" (after `dropAfter` bytes nothing more comes
 * and the connection stays open).
 */
function startReleases() {
  const state = { mode: 'normal', dropAfter: 0, file: null, requests: [] }
  const server = createServer((req, res) => {
    state.requests.push({ path: req.url, range: req.headers.range ?? null })
    res.setHeader('Access-Control-Allow-Origin', '*')
    if (!req.url.endsWith('/cantorio-audios.zip') || !state.file) {
      res.writeHead(404)
      return res.end()
    }
    const size = statSync(state.file).size
    if (req.headers.range || state.mode === 'normal') return sendFile(req, res, state.file)
    res.writeHead(200, { 'Content-Type': 'application/zip', 'Content-Length': size })
    const bytes = readFileSync(state.file)
    const limit = state.mode === 'drop' || state.mode === 'stall' ? state.dropAfter : size
    let at = 0
    const step = () => {
      // The cut comes a moment after the last bytes, once the page has taken them: a
      // broken connection also loses what the browser received but the page had not read.
      if (at >= limit && state.mode === 'stall') return
      if (at >= limit) return state.mode === 'drop' ? setTimeout(() => res.socket.destroy(), 1500) : res.end()
      const next = Math.min(limit, at + 256 * 1024)
      res.write(bytes.subarray(at, next))
      at = next
      setTimeout(step, 40)
    }
    step()
  })
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok({
    state,
    url: `http://127.0.0.1:${server.address().port}/releases`,
    close: () => new Promise((done) => { server.closeAllConnections(); server.close(done) }),
  })))
}

const env = setUp({
  start: async () => {
    const packs = makePacks()
    const releases = await startReleases()
    return {
      packs: { ...packs, close: () => removePacks(packs) },
      releases,
      // The site with its releases address pointing at the download server.
      site: await startConfiguredSite({ root: SITE, config: { releasesBase: releases.url } }),
    }
  },
})

const text = (page, id) => page.getByTestId(id).textContent().then((t) => t.trim().replace(/\s+/g, ' '))
const pageStatus = (page) => page.evaluate(() => window.useNuxtApp().payload.state['$saudio-pack-status'])

// Every text the progress line showed, collected in the page as it changes.
function watchProgress() {
  window.__progress = []
  new MutationObserver(() => {
    const t = document.querySelector('[data-testid=progress-message]')?.textContent?.trim()
    if (t && window.__progress.at(-1) !== t) window.__progress.push(t)
  }).observe(document, { subtree: true, childList: true, characterData: true })
}

/** What the browser's library holds: kind folder → { name: sha256 }, and the loose files beside them. */
function stored(page) {
  return page.evaluate(async () => {
    const out = { loose: [] }
    let library
    try {
      library = await (await navigator.storage.getDirectory()).getDirectoryHandle('cantorio')
    } catch {
      return null
    }
    for await (const [name, handle] of library.entries()) {
      if (handle.kind === 'file') {
        out.loose.push(name)
        continue
      }
      out[name] = {}
      for await (const [file, h] of handle.entries()) {
        const bytes = await (await h.getFile()).arrayBuffer()
        out[name][file] = [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))].map((b) => b.toString(16).padStart(2, '0')).join('')
      }
    }
    return out
  })
}

const sha = (bytes) => createHash('sha256').update(bytes).digest('hex')
const expectedTracks = (which = () => true) => {
  const out = { cantado: {}, instrumental: {}, acapella: {}, loose: [] }
  for (const t of env.packs.tracks.filter(which)) out[t.kind][t.name] = sha(t.bytes)
  return out
}
const expectedStatus = (tracks) => {
  const count = (kind) => tracks.filter((t) => t.kind === kind).length
  return {
    ready: false, cantadoCount: count('cantado'), instrumentalCount: count('instrumental'), acapellaCount: count('acapella'),
    totalCount: tracks.length, installedBytes: tracks.reduce((n, t) => n + t.size, 0), targetDir: '/cantorio', foundDownloadZip: null,
  }
}

async function libraryPage({ turnOn = true, init } = {}) {
  const context = await newLocalContext(env.browser)
  await context.addInitScript(watchProgress)
  if (init) await context.addInitScript(init)
  const page = await context.newPage()
  const errors = collectErrors(page)
  await page.goto(env.site.url + '/biblioteca')
  await page.waitForFunction(() => window.useNuxtApp?.().isHydrating === false)
  if (turnOn) {
    await page.getByTestId('enable-browser-library').click()
    await page.getByTestId('desktop-audio-panel').waitFor()
  }
  return { context, page, errors }
}

async function importFile(page, file) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.getByTestId('import-from-disk').click()])
  assert.equal(chooser.isMultiple(), false)
  await chooser.setFiles(file)
  await page.waitForFunction(() => !document.querySelector('[data-testid=desktop-audio-progress]'))
  await page.getByTestId('import-from-disk').and(page.locator(':enabled')).waitFor()
}

const PARTIAL_TITLE = (n) => `Faltan pistas por actualizar (${n} de 1,839 pistas locales)`

describe('off in a plain tab', () => {
  test('a fresh profile: nothing drawn on /online, no library code loaded; /biblioteca offers to turn it on', async () => {
    const context = await newLocalContext(env.browser)
    const page = await context.newPage()
    const before = env.site.requests.length
    await page.goto(env.site.url + '/online')
    await page.getByTestId('search-hymn').waitFor()
    await page.waitForTimeout(300)
    assert.equal(await page.getByTestId('desktop-audio-banner').count(), 0)
    assert.ok(LIBRARY_CHUNK, 'the library chunk is in the build')
    assert.deepEqual(env.site.requests.slice(before).filter((p) => p.includes(LIBRARY_CHUNK) || p.includes('/worker-')), [])

    await page.goto(env.site.url + '/biblioteca')
    await page.getByTestId('enable-browser-library').waitFor()
    assert.equal(await page.getByTestId('desktop-audio-banner').count(), 0)
    assert.equal(await stored(page), null, 'nothing stored')
    await context.close()
  })

  test('the finder\'s footer: the desktop program while the library is off, this browser\'s own recordings once it is on', async () => {
    const { context, page } = await libraryPage({ turnOn: false })
    const footerNote = async () => {
      await page.getByTestId('search-hymn').waitFor()
      return text(page, 'offline-note')
    }
    await page.goto(env.site.url + '/online')
    assert.equal(await footerNote(), 'Para usarlo sin internet, descarga la aplicación de escritorio desde la página principal.')

    await page.goto(env.site.url + '/biblioteca')
    await page.getByTestId('enable-browser-library').click()
    await page.getByTestId('desktop-audio-panel').waitFor()
    await page.goto(env.site.url + '/online')
    assert.equal(await footerNote(), 'Las grabaciones instaladas se guardan en este navegador y suenan sin internet.')
    assert.equal(await page.getByText('descarga la aplicación de escritorio').count(), 0)
    await context.close()
  })

  test('an installed app (standalone display) is off until turned on at /biblioteca; its tracks then keep it on in a tab', async () => {
    const context = await newLocalContext(env.browser)
    await context.addInitScript(() => {
      // The app window is the page opened with ?app; other pages are ordinary tabs.
      if (!location.search.includes('app')) return
      const original = window.matchMedia.bind(window)
      window.matchMedia = (q) => (q === '(display-mode: standalone)' ? { matches: true, media: q, addEventListener() {}, removeEventListener() {} } : original(q))
    })
    await context.addInitScript(watchProgress)
    const page = await context.newPage()
    await page.goto(env.site.url + '/online?app')
    await page.getByTestId('search-hymn').waitFor()
    await page.waitForFunction(() => window.useNuxtApp?.().isHydrating === false)
    assert.equal(await page.getByTestId('desktop-audio-banner').count(), 0, 'no panel in the app window of a fresh profile')
    assert.equal((await page.getByTestId('offline-note').textContent()).trim(), 'Para usarlo sin internet, descarga la aplicación de escritorio desde la página principal.')
    assert.equal(await page.evaluate(() => localStorage.getItem('cantorio-biblioteca')), null)

    await page.goto(env.site.url + '/biblioteca?app')
    await page.getByTestId('enable-browser-library').click()
    await page.getByTestId('desktop-audio-panel').waitFor()
    assert.equal(await text(page, 'desktop-audio-title'), 'Faltan los audios locales para usar sin internet')
    assert.equal(await page.getByTestId('import-detected').count(), 0)
    await importFile(page, env.packs.good)
    await page.waitForFunction((t) => document.querySelector('[data-testid=desktop-audio-title]')?.textContent.trim() === t, PARTIAL_TITLE(4))
    const tab = await context.newPage()
    await tab.goto(env.site.url + '/online')
    await tab.waitForFunction((t) => document.querySelector('[data-testid=desktop-audio-title]')?.textContent.trim() === t, PARTIAL_TITLE(4))
    await context.close()
  })
})

describe('import from a chosen file', () => {
  test('tracks installed by the pack rules; status, panel and progress as on the desktop; kept across a reload; plays offline', async () => {
    const { context, page, errors } = await libraryPage()
    assert.equal(await text(page, 'desktop-audio-title'), 'Faltan los audios locales para usar sin internet')
    assert.deepEqual(await pageStatus(page), expectedStatus([]))

    await importFile(page, env.packs.good)
    await page.waitForFunction((t) => document.querySelector('[data-testid=desktop-audio-title]')?.textContent.trim() === t, PARTIAL_TITLE(4))
    assert.deepEqual(await stored(page), expectedTracks())
    const status = await pageStatus(page)
    assert.deepEqual(Object.keys(status), Object.keys(expectedStatus([])))
    assert.deepEqual(status, expectedStatus(env.packs.tracks))
    const progress = await page.evaluate(() => window.__progress)
    assert.equal(progress[0], 'Iniciando...')
    assert.ok(progress.every((m) => ['Iniciando...', 'Extrayendo pistas de audio...'].includes(m) || /^Extrayendo audios \(\d pistas\)\.\.\.$/.test(m) || m === 'Audios importados correctamente para uso sin internet.'), progress.join(' | '))
    assert.equal(await page.getByTestId('desktop-audio-error').count(), 0)
    assert.match(await text(page, 'browser-library-usage'), /^La biblioteca ocupa 1\.48 MB \(4 pistas\) en este navegador\.$/)

    // Remembered: the finder shows the same panel in a later visit, and after a reload.
    await page.goto(env.site.url + '/online')
    await page.waitForFunction((t) => document.querySelector('[data-testid=desktop-audio-title]')?.textContent.trim() === t, PARTIAL_TITLE(4))
    await page.reload()
    await page.waitForFunction((t) => document.querySelector('[data-testid=desktop-audio-title]')?.textContent.trim() === t, PARTIAL_TITLE(4))
    assert.deepEqual(await stored(page), expectedTracks())

    // Hymn 25 by number finds "025 - Santo.mp3"; it plays from the stored file, with no audio server at all.
    await page.goto(env.site.url + '/biblioteca')
    await page.getByTestId('trial-number').fill('25')
    await page.getByTestId('trial-play').click()
    await page.waitForFunction(() => {
      const a = document.querySelector('[data-testid=trial-audio]')
      return a && a.currentTime > 0.5 && !a.error
    }, null, { timeout: 15_000 })
    assert.match(await page.getByTestId('trial-audio').getAttribute('src'), /^blob:/)
    assert.ok(Math.abs(await page.getByTestId('trial-audio').evaluate((a) => a.duration) - 12) < 0.5)
    // The 44.1 kHz stereo recording of hymn 1 as well.
    await page.getByTestId('trial-number').fill('1')
    await page.getByTestId('trial-play').click()
    await page.waitForFunction(() => {
      const a = document.querySelector('[data-testid=trial-audio]')
      return a && Math.abs(a.duration - 40) < 0.5 && a.currentTime > 0.5 && !a.error
    }, null, { timeout: 15_000 })
    await page.getByTestId('trial-number').fill('7')
    await page.getByTestId('trial-play').click()
    await page.getByTestId('trial-missing').waitFor()

    // The presenter plays hymn 25 from the stored file: what a person sees follows it.
    await page.goto(env.site.url + '/online/25')
    await page.waitForFunction(() => {
      const a = document.querySelector('[data-testid=audio]')
      return a && a.currentSrc.startsWith('blob:') && a.currentTime > 0.5 && !a.paused && !a.error
    }, null, { timeout: 20_000 })
    await page.waitForFunction(() => document.querySelector('[data-testid=time-total]')?.textContent.trim() === '00:12')
    assert.equal(await page.getByText('Cargando audio...').count(), 0)
    assert.equal(await page.getByText('No se pudo cargar el audio').count(), 0)
    assert.deepEqual(context.external, [])
    assert.deepEqual(errors.filter((e) => !e.includes('Failed to load resource')), [])
    await context.close()
  })

  test('a zip64 pack (zip -fz), deflated or stored, installs the same tracks', async () => {
    for (const pack of [env.packs.zip64, env.packs.zip64Stored]) {
      const { context, page } = await libraryPage()
      await importFile(page, pack)
      await page.waitForFunction((t) => document.querySelector('[data-testid=desktop-audio-title]')?.textContent.trim() === t, PARTIAL_TITLE(4))
      assert.deepEqual(await stored(page), expectedTracks(), pack)
      await context.close()
    }
  })

  test('broken packs give the desktop program\'s messages; tracks installed before the failure stay and are counted at once', async () => {
    const firstTwo = (t) => t.name === '001.mp3' || t.name === '001.MP3'
    for (const [file, message, tracks, count] of [
      [env.packs.encrypted, /^Error leyendo entrada #2 del ZIP: File contains encrypted entry$/, expectedTracks(firstTwo), 2],
      [env.packs.damaged, /^Error escribiendo \/cantorio\/acapella\/025\.mp3: Invalid CRC32$/, expectedTracks(firstTwo), 2],
      [env.packs.text, /^Archivo ZIP invalido: .+/, null, 0],
      [env.packs.truncated, /^Archivo ZIP invalido: .+/, null, 0],
    ]) {
      const { context, page } = await libraryPage()
      await importFile(page, file)
      await page.getByTestId('desktop-audio-error').waitFor()
      assert.match(await text(page, 'desktop-audio-error'), message, file)
      // An archive that cannot be read writes nothing; an encrypted entry is refused before anything of it is
      // written, a damaged one once its checksum shows it (no temporary file stays).
      assert.deepEqual(await stored(page), tracks)
      // The panel counts what stayed as soon as the import has ended, without a reload.
      assert.equal(await text(page, 'desktop-audio-title'), count ? PARTIAL_TITLE(count) : 'Faltan los audios locales para usar sin internet', file)
      assert.match(await text(page, 'browser-library-usage'), new RegExp(`\\(${count} pistas\\) en este navegador\\.$`), file)
      await context.close()
    }
  })

  test('a "track" larger than a recording can be (200 MB) is refused with the desktop program\'s message', async () => {
    const refusal = 'La pista /cantorio/cantado/002.mp3 supera el limite de 200 MB por pista.'
    // Declared in the archive: refused before anything is written.
    const declared = await libraryPage()
    await importFile(declared.page, env.packs.tooLarge)
    assert.equal(await text(declared.page, 'desktop-audio-error'), refusal)
    assert.equal(await stored(declared.page), null, 'nothing written')
    await declared.context.close()

    // Understated by its headers: the reader stops it at the size they declare; the track before it stays, counted.
    const { context, page } = await libraryPage()
    await importFile(page, env.packs.understated)
    assert.equal(await text(page, 'desktop-audio-error'), 'Error escribiendo /cantorio/cantado/002.mp3: Invalid uncompressed size')
    const first = env.packs.tracks.filter((t) => t.name === '001.mp3')
    assert.deepEqual(await stored(page), expectedTracks((t) => t.name === '001.mp3'), 'no temporary file left')
    assert.equal(await text(page, 'desktop-audio-title'), PARTIAL_TITLE(1))
    assert.deepEqual(await pageStatus(page), expectedStatus(first))
    await context.close()
  })

  test('the quota refusal: a pack larger than the storage estimate is refused before anything is written', async () => {
    const { context, page } = await libraryPage({
      // A browser whose estimate leaves 1 MB for the site.
      init: () => { navigator.storage.estimate = async () => ({ quota: 1_500_000, usage: 500_000 }) },
    })
    await importFile(page, env.packs.good)
    await page.getByTestId('desktop-audio-error').waitFor()
    assert.equal(await text(page, 'desktop-audio-error'), 'No hay espacio suficiente para los audios en este navegador: el paquete necesita 2.12 MB y quedan 1.00 MB disponibles. Libera espacio en el disco (o usa otro navegador o equipo) y vuelve a intentarlo.')
    assert.equal(await stored(page), null, 'nothing written')
    await context.close()
  })

  test('a quota smaller than the estimate (set through the DevTools protocol): the write is refused with the same clear words', async () => {
    // Chromium's estimate does not show this quota, so the refusal comes from the storage itself.
    const { context, page } = await libraryPage()
    const cdp = await context.newCDPSession(page)
    await cdp.send('Storage.overrideQuotaForOrigin', { origin: env.site.url, quotaSize: 1024 * 1024 })
    await importFile(page, env.packs.good)
    await page.getByTestId('desktop-audio-error').waitFor()
    assert.match(await text(page, 'desktop-audio-error'), /^No hay espacio suficiente para los audios en este navegador: se llenó el espacio/)
    const held = await stored(page)
    assert.ok(Object.keys(held.cantado).length + Object.keys(held.instrumental).length < 3, JSON.stringify(held))
    await context.close()
  })
})

describe('download', () => {
  test('from a server that declares the length: progress in megabytes, tracks installed as they arrive', async () => {
    env.releases.state.file = env.packs.good
    env.releases.state.mode = 'slow'
    const { context, page } = await libraryPage()
    await page.getByTestId('download-pack').click()
    await page.waitForFunction((t) => document.querySelector('[data-testid=desktop-audio-title]')?.textContent.trim() === t, PARTIAL_TITLE(4), { timeout: 30_000 })
    assert.deepEqual(await stored(page), expectedTracks())
    const progress = await page.evaluate(() => window.__progress)
    assert.ok(progress.includes('Conectando al servidor de descarga...'), progress.join(' | '))
    assert.ok(progress.some((m) => /^Descargando audios: \d MB \/ 6 MB$/.test(m)), progress.join(' | '))
    assert.equal(await page.getByTestId('desktop-audio-error').count(), 0)
    // One whole-file response and one range for the archive's directory; nothing else.
    assert.deepEqual(env.releases.state.requests.map((r) => r.range), [null, `bytes=${statSync(env.packs.good).size - 1048576}-${statSync(env.packs.good).size - 1}`])
    await context.close()
  })

  test('a connection cut mid-way keeps the tracks already installed; the next download fetches only the rest', async () => {
    env.releases.state.file = env.packs.good
    env.releases.state.mode = 'drop'
    env.releases.state.dropAfter = 1536 * 1024
    const { context, page } = await libraryPage()
    await page.getByTestId('download-pack').click()
    await page.getByTestId('desktop-audio-error').waitFor({ timeout: 30_000 })
    assert.match(await text(page, 'desktop-audio-error'), /^Descarga interrumpida: .+/)
    // Beside the tracks, the note of where this pack's download stopped.
    assert.deepEqual(await stored(page), { ...expectedTracks((t) => t.name === '001.mp3' || t.name === '001.MP3'), loose: ['descarga-pendiente.json'] })
    // The two tracks installed before the cut are counted as soon as the download has ended.
    await page.waitForFunction(() => window.useNuxtApp().payload.state['$saudio-pack-busy'] === false)
    assert.equal(await text(page, 'desktop-audio-title'), PARTIAL_TITLE(2))

    // The next download of the same pack fetches only what is missing: after the whole-file
    // response that gives the size and the range of the directory, a range that starts past
    // the two tracks it already has.
    env.releases.state.mode = 'normal'
    env.releases.state.requests.length = 0
    await page.getByTestId('download-pack').click()
    await page.waitForFunction((t) => document.querySelector('[data-testid=desktop-audio-title]')?.textContent.trim() === t, PARTIAL_TITLE(4), { timeout: 30_000 })
    assert.equal(await page.getByTestId('desktop-audio-error').count(), 0)
    assert.deepEqual(await stored(page), expectedTracks())
    const ranges = env.releases.state.requests.map((r) => r.range)
    assert.equal(ranges[0], null)
    const resumedAt = Number(/^bytes=(\d+)-$/.exec(ranges.at(-1))?.[1])
    assert.ok(resumedAt > 4 * 1024 * 1024, ranges.join(' '))
    assert.equal(await page.evaluate(async () => {
      const library = await (await navigator.storage.getDirectory()).getDirectoryHandle('cantorio')
      return library.getFileHandle('descarga-pendiente.json').then(() => true, () => false)
    }), false, 'the note of the unfinished download is gone')

    // A changed pack on the server is installed whole again.
    env.releases.state.file = env.packs.zip64
    env.releases.state.requests.length = 0
    await page.evaluate(() => { window.__progress = [] })
    await page.getByTestId('download-pack').click()
    await page.waitForFunction(() => window.__progress.length > 0 && window.useNuxtApp().payload.state['$saudio-pack-busy'] === false)
    assert.equal(await page.getByTestId('desktop-audio-error').count(), 0)
    assert.deepEqual(env.releases.state.requests.map((r) => r.range).slice(0, 1), [null])
    assert.equal(env.releases.state.requests.length, 2, 'the whole file and the directory, nothing skipped')
    await context.close()
  })

  test('a missing pack and a file that is not a ZIP archive', async () => {
    const { context, page } = await libraryPage()
    env.releases.state.file = null
    env.releases.state.mode = 'normal'
    await page.getByTestId('download-pack').click()
    await page.getByTestId('desktop-audio-error').waitFor()
    assert.equal(await text(page, 'desktop-audio-error'), 'El servidor respondio HTTP 404 Not Found')

    env.releases.state.file = env.packs.text
    await page.getByTestId('download-pack').click()
    await page.waitForFunction(() => /^Archivo ZIP invalido: /.test(document.querySelector('[data-testid=desktop-audio-error]')?.textContent.trim() ?? ''))
    assert.equal(await stored(page), null, 'nothing written')
    await context.close()
  })
})

describe('leftovers of a cut-off installation', () => {
  const LOCK = 'cantorio-audio-pack'
  const temporaries = async (page) => ((await stored(page))?.loose ?? []).filter((n) => n.endsWith('.tmp')).sort()
  const lockFree = (page) => page.evaluate(async (name) => {
    for (let i = 0; i < 100; i++) {
      if (!(await navigator.locks.query()).held.some((l) => l.name === name)) return true
      await new Promise((ok) => setTimeout(ok, 100))
    }
    return false
  }, LOCK)

  test('swept when the next page starts, never while an installation holds the library in another tab', async () => {
    const { context, page: first } = await libraryPage()
    // Another tab installing: it holds the library's lock and has a temporary file closed
    // between two writes (one an import makes, as it names them).
    await first.evaluate(async (name) => {
      const library = await (await navigator.storage.getDirectory()).getDirectoryHandle('cantorio', { create: true })
      const writable = await (await library.getFileHandle('cantado_001.mp3.1.tmp', { create: true })).createWritable()
      await writable.write('parte de una pista')
      await writable.close()
      await new Promise((taken) => {
        navigator.locks.request(name, () => new Promise((release) => {
          window.__release = release
          taken()
        }))
      })
    }, LOCK)
    const second = await context.newPage()
    await second.goto(env.site.url + '/biblioteca')
    await second.getByTestId('desktop-audio-panel').waitFor()
    await second.getByTestId('download-pack').click()
    await second.getByTestId('desktop-audio-error').waitFor()
    assert.equal(await text(second, 'desktop-audio-error'), 'Ya hay una descarga o importacion de audios en curso.')
    assert.deepEqual(await temporaries(second), ['cantado_001.mp3.1.tmp'], 'the other tab\'s file stays')

    // That tab is done: the next start sweeps.
    await first.evaluate(() => window.__release())
    await second.reload()
    await second.getByTestId('desktop-audio-panel').waitFor()
    assert.deepEqual(await temporaries(second), [])

    // A download cut off with its tab (its transfer stalls inside the first track, then the tab closes).
    env.releases.state.file = env.packs.good
    env.releases.state.mode = 'stall'
    env.releases.state.dropAfter = 300 * 1024
    await second.getByTestId('download-pack').click()
    let left = []
    for (let i = 0; i < 100 && !left.length; i++) {
      left = await temporaries(second)
      if (!left.length) await new Promise((ok) => setTimeout(ok, 100))
    }
    assert.ok(left.length, 'the download writes its first track')
    await second.close()
    assert.equal(await lockFree(first), true)
    assert.deepEqual(await temporaries(first), left, 'what the cut-off download left')
    assert.deepEqual((await stored(first)).cantado, {})

    // The next page start sweeps them; the tracks and the download's note are not touched.
    await first.reload()
    await first.getByTestId('desktop-audio-panel').waitFor()
    assert.deepEqual(await temporaries(first), [])
    await context.close()
  })
})

describe('deleting the library', () => {
  test('after a confirmation the tracks are gone and the library is off again in this browser', async () => {
    const { context, page } = await libraryPage()
    await importFile(page, env.packs.good)
    await page.waitForFunction((t) => document.querySelector('[data-testid=desktop-audio-title]')?.textContent.trim() === t, PARTIAL_TITLE(4))
    await page.getByTestId('delete-library').click()
    assert.match(await text(page, 'delete-library-question'), /^Se borrarán las 4 pistas guardadas en este navegador/)
    await page.getByRole('button', { name: 'Cancelar' }).click()
    assert.deepEqual(await stored(page), expectedTracks())

    await page.getByTestId('delete-library').click()
    await page.getByTestId('confirm-delete-library').click()
    await page.getByTestId('enable-browser-library').waitFor()
    assert.equal(await stored(page), null)
    assert.equal(await page.evaluate(() => localStorage.getItem('cantorio-biblioteca')), null)
    await page.goto(env.site.url + '/online')
    await page.getByTestId('search-hymn').waitFor()
    await page.waitForTimeout(300)
    assert.equal(await page.getByTestId('desktop-audio-banner').count(), 0)
    await context.close()
  })
})
