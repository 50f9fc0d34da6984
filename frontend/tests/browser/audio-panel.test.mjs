// The offline audio panel on the built site, with a scripted desktop bridge installed before
// any page script (as the shell does): every case of the panel, the calling order of a pack
// operation, progress, failures and the file dialog. The real shell is exercised by the
// desktop end-to-end tests.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { collectErrors, newLocalContext, setUp } from '../helpers/browser.mjs'


const env = setUp()

const status = (over = {}) => ({
  ready: false, cantadoCount: 0, instrumentalCount: 0, acapellaCount: 0, totalCount: 0, installedBytes: 0,
  targetDir: '/home/u/.local/share/com.vantroska.cantorio/cantorio', foundDownloadZip: null, ...over,
})
const READY = status({ ready: true, cantadoCount: 613, instrumentalCount: 613, acapellaCount: 613, totalCount: 1839 })

// Runs in the page. Long commands stay pending until the test settles them.
function fakeBridge(initial) {
  const fake = {
    status: initial.status,
    statusError: initial.statusError ?? null,
    openResult: initial.openResult ?? null,
    calls: [],
    handlers: new Map(),
    pending: null,
    emit(payload) {
      for (const h of fake.handlers.get('audio-pack://progress') ?? []) h({ event: 'audio-pack://progress', id: 1, payload })
    },
    // The panel shows its progress as an operation starts and calls the shell a moment
    // later, once it listens for the progress: a settlement waits for that call (bounded).
    async settle(how, value) {
      for (const end = Date.now() + 5000; !fake.pending && Date.now() < end;) await new Promise((ok) => setTimeout(ok, 10))
      const { resolve, reject } = fake.pending
      fake.pending = null;
      (how === 'finish' ? resolve : reject)(value)
    },
    finish: (value) => fake.settle('finish', value),
    fail: (message) => fake.settle('fail', message),
  }
  window.__fake = fake
  window.__DESKTOP_BRIDGE__ = {
    invoke(cmd, args) {
      fake.calls.push(['invoke', cmd, JSON.parse(JSON.stringify(args ?? {}))])
      if (cmd === 'get_audio_status') {
        return fake.statusError ? Promise.reject(fake.statusError) : Promise.resolve(fake.status)
      }
      // The finder in the desktop program asks for the network sharing's status too: it is
      // never answered here, and never takes the place of the pack operation the test settles.
      if (/^network[-_]share/.test(cmd)) return new Promise(() => {})
      return new Promise((resolve, reject) => { fake.pending = { resolve, reject } })
    },
    listen(event, handler) {
      fake.calls.push(['listen', event])
      if (!fake.handlers.has(event)) fake.handlers.set(event, new Set())
      fake.handlers.get(event).add(handler)
      return Promise.resolve(() => {
        fake.calls.push(['unlisten', event])
        fake.handlers.get(event).delete(handler)
        return Promise.resolve()
      })
    },
    open(options) {
      fake.calls.push(['open', options])
      return Promise.resolve(fake.openResult)
    },
  }
}

async function openPanel(initial) {
  const context = await newLocalContext(env.browser)
  await context.addInitScript(fakeBridge, initial)
  const page = await context.newPage()
  const errors = collectErrors(page)
  await page.goto(env.server.url + '/online')
  await page.getByTestId('search-hymn').waitFor()
  return { context, page, errors }
}

const text = (page, id) => page.getByTestId(id).textContent().then((t) => t.trim().replace(/\s+/g, ' '))
// The audio panel's calls only: the finder in the desktop program also follows network sharing.
const calls = (page) => page.evaluate(() => window.__fake.calls.filter((c) => !/^network[-_]share/.test(c[1])))
const buttons = (page) => page.getByTestId('desktop-audio-panel').getByRole('button').allTextContents().then((l) => l.map((t) => t.trim()))

describe('panel cases', () => {
  test('nothing installed: the warning panel with the download and disk buttons', async () => {
    const { context, page, errors } = await openPanel({ status: status() })
    await page.getByTestId('desktop-audio-panel').waitFor()
    assert.equal(await page.getByTestId('desktop-audio-panel').getAttribute('data-tone'), 'warning')
    assert.equal(await text(page, 'desktop-audio-title'), 'Faltan los audios locales para usar sin internet')
    assert.equal(await text(page, 'desktop-audio-text'), 'Actualmente solo podrás reproducir si hay internet. Descarga el paquete una única vez o cárgalo desde una memoria USB (cantorio-audios.zip).')
    assert.deepEqual(await buttons(page), ['Descargar audios (~3.68 GB)', 'Cargar ZIP desde USB o carpeta'])
    // Asked once at start-up; the desktop footer line is absent.
    assert.deepEqual((await calls(page)).filter((c) => c[1] === 'get_audio_status').length, 1)
    assert.equal(await page.getByText('Para usarlo sin internet, descarga la aplicación').count(), 0)
    assert.deepEqual(errors, [])
    await context.close()
  })

  test('partial library with a pack in Downloads: partial title and the import button first', async () => {
    const { context, page } = await openPanel({ status: status({ totalCount: 1200, cantadoCount: 600, instrumentalCount: 600, foundDownloadZip: '/home/u/Descargas/cantorio-audios.zip' }) })
    await page.getByTestId('desktop-audio-panel').waitFor()
    assert.equal(await text(page, 'desktop-audio-title'), 'Faltan pistas por actualizar (1200 de 1,839 pistas locales)')
    assert.equal(await text(page, 'desktop-audio-text'), 'Tienes pistas instaladas, pero faltan pistas recientes (ej. modo Acapella). Descarga el paquete actualizado o cárgalo desde USB (cantorio-audios.zip).')
    assert.deepEqual(await buttons(page), ['Importar cantorio-audios.zip detectado en Descargas', 'Descargar audios (~3.68 GB)', 'Cargar ZIP desde USB o carpeta'])
    await context.close()
  })

  test('ready: the compact line; "Reemplazar pistas" opens the ready panel and "Cerrar" returns', async () => {
    const { context, page } = await openPanel({ status: READY })
    await page.getByTestId('desktop-audio-ready').waitFor()
    assert.match(await text(page, 'desktop-audio-ready'), /^Modo sin internet listo \(1839 pistas locales\) Reemplazar pistas$/)
    await page.getByRole('button', { name: 'Reemplazar pistas' }).click()
    assert.equal(await text(page, 'desktop-audio-title'), 'Actualizar o reemplazar pistas de audio locales')
    assert.equal(await page.getByTestId('desktop-audio-panel').getAttribute('data-tone'), 'neutral')
    assert.deepEqual(await buttons(page), ['Descargar audios (~3.68 GB)', 'Cargar ZIP desde USB o carpeta', 'Cerrar'])
    await page.getByRole('button', { name: 'Cerrar' }).click()
    await page.getByTestId('desktop-audio-ready').waitFor()
    await context.close()
  })

  test('a failing status request shows its message in the full panel', async () => {
    const { context, page } = await openPanel({ status: null, statusError: 'No se pudo resolver app_data_dir: sin HOME' })
    await page.getByTestId('desktop-audio-error').waitFor()
    assert.equal(await text(page, 'desktop-audio-error'), 'No se pudo resolver app_data_dir: sin HOME')
    // Not "missing": the library may be there, and a download of all of it would be pointless.
    assert.equal(await text(page, 'desktop-audio-title'), 'No se pudieron comprobar los audios locales')
    await context.close()
  })

  test('outside the desktop shell nothing is drawn', async () => {
    const context = await newLocalContext(env.browser)
    const page = await context.newPage()
    await page.goto(env.server.url + '/online')
    await page.getByTestId('search-hymn').waitFor()
    assert.equal(await page.getByTestId('desktop-audio-banner').count(), 0)
    await page.getByText('Para usarlo sin internet, descarga la aplicación de escritorio desde la página principal.').waitFor()
    await context.close()
  })
})

describe('operations', () => {
  test('download: listen, call, progress with and without a total, unlisten, compact line', async () => {
    const { context, page, errors } = await openPanel({ status: status() })
    await page.getByTestId('download-pack').click()
    await page.getByTestId('desktop-audio-progress').waitFor()
    assert.equal(await text(page, 'progress-message'), 'Iniciando...')
    assert.equal(await page.getByTestId('progress-percent').count(), 0)
    assert.equal(await page.getByTestId('download-pack').isDisabled(), true)
    assert.equal(await page.getByTestId('import-from-disk').isDisabled(), true)

    // A second press while running starts nothing.
    await page.getByTestId('download-pack').click({ force: true })
    const started = (await calls(page)).filter((c) => c[0] !== 'invoke' || c[1] !== 'get_audio_status')
    assert.deepEqual(started, [
      ['listen', 'audio-pack://progress'],
      ['invoke', 'download_audio_pack', { url: 'https://descargas.cantorio.vantroska.com/cantorio-audios.zip' }],
    ])

    await page.evaluate(() => window.__fake.emit({ stage: 'downloading', processed: 12582912, total: 0, message: 'Descargando audios: 12 MB' }))
    await page.waitForFunction(() => document.querySelector('[data-testid=progress-message]')?.textContent.includes('12 MB'))
    assert.equal(await page.getByTestId('progress-percent').count(), 0, 'no percentage without a total')
    assert.equal(await page.getByTestId('desktop-audio-progress').locator('[data-indeterminate=true]').count(), 1)

    await page.evaluate(() => window.__fake.emit({ stage: 'extracting', processed: 5, total: 20, message: 'Extrayendo audios (4 pistas)...' }))
    await page.waitForFunction(() => document.querySelector('[data-testid=progress-percent]')?.textContent === '25%')
    await page.evaluate(() => window.__fake.emit({ stage: 'extracting', processed: 30, total: 20, message: 'Extrayendo audios (30 pistas)...' }))
    await page.waitForFunction(() => document.querySelector('[data-testid=progress-percent]')?.textContent === '100%')

    await page.evaluate((s) => window.__fake.finish(s), READY)
    await page.getByTestId('desktop-audio-ready').waitFor()
    assert.deepEqual((await calls(page)).at(-1), ['unlisten', 'audio-pack://progress'])
    assert.deepEqual(errors, [])
    await context.close()
  })

  test('a failed download leaves the red message until the next operation starts', async () => {
    const { context, page } = await openPanel({ status: status({ foundDownloadZip: '/home/u/Descargas/cantorio-audios.zip' }) })
    await page.getByTestId('download-pack').click()
    await page.getByTestId('desktop-audio-progress').waitFor()
    // The tracks it installed before failing are there when the library is asked again.
    await page.evaluate((s) => { window.__fake.status = s }, status({ cantadoCount: 41, totalCount: 41, foundDownloadZip: '/home/u/Descargas/cantorio-audios.zip' }))
    await page.evaluate(() => window.__fake.fail('El servidor respondio HTTP 404 Not Found'))
    await page.getByTestId('desktop-audio-error').waitFor()
    assert.equal(await text(page, 'desktop-audio-error'), 'El servidor respondio HTTP 404 Not Found')
    await page.getByTestId('desktop-audio-progress').waitFor({ state: 'detached' })
    assert.deepEqual((await calls(page)).slice(-2), [['invoke', 'get_audio_status', {}], ['unlisten', 'audio-pack://progress']])
    assert.equal(await text(page, 'desktop-audio-title'), 'Faltan pistas por actualizar (41 de 1,839 pistas locales)')

    await page.waitForTimeout(300)
    assert.equal(await text(page, 'desktop-audio-error'), 'El servidor respondio HTTP 404 Not Found')

    await page.getByTestId('import-detected').click()
    await page.getByTestId('desktop-audio-error').waitFor({ state: 'detached' })
    // The message goes as the operation starts; its call follows once the panel listens for progress.
    await page.waitForFunction(() => window.__fake.calls.some((c) => c[1] === 'import_audio_zip'), null, { timeout: 5000 }).catch(() => {})
    assert.deepEqual((await calls(page)).at(-1), ['invoke', 'import_audio_zip', { zipPath: '/home/u/Descargas/cantorio-audios.zip' }])
    await page.evaluate((s) => window.__fake.finish(s), READY)
    await page.getByTestId('desktop-audio-ready').waitFor()
    await context.close()
  })

  test('a replacement while ready keeps the full panel open until "Cerrar"', async () => {
    const { context, page } = await openPanel({ status: READY })
    await page.getByRole('button', { name: 'Reemplazar pistas' }).click()
    await page.getByTestId('download-pack').click()
    await page.getByTestId('desktop-audio-progress').waitFor()
    assert.equal(await page.getByTestId('close-replace').count(), 0, 'no "Cerrar" while running')
    await page.evaluate((s) => window.__fake.finish(s), READY)
    await page.getByTestId('close-replace').waitFor()
    assert.equal(await text(page, 'desktop-audio-title'), 'Actualizar o reemplazar pistas de audio locales')
    await context.close()
  })

  test('an import that leaves one kind short says it finished, and names the kind really missing', async () => {
    const zip = '/home/u/Descargas/cantorio-audios.zip'
    const { context, page, errors } = await openPanel({ status: status({ cantadoCount: 613, acapellaCount: 613, totalCount: 1226, foundDownloadZip: zip }) })
    await page.getByTestId('desktop-audio-panel').waitFor()
    // The pack had the unaccompanied recordings: the instrumental ones are what is missing.
    const partialText = (note) => `Tienes pistas instaladas, pero faltan pistas recientes ${note}. Descarga el paquete actualizado o cárgalo desde USB (cantorio-audios.zip).`
    assert.equal(await text(page, 'desktop-audio-text'), partialText('(modo Instrumental)'))
    assert.equal(await page.getByTestId('desktop-audio-done').count(), 0)
    await page.getByTestId('import-detected').click()
    await page.getByTestId('desktop-audio-progress').waitFor()
    // The panel listens for progress before it calls the shell: a report sent before the
    // call would find no one listening.
    await page.waitForFunction(() => window.__fake.calls.some((c) => c[1] === 'import_audio_zip'), null, { timeout: 5000 })
    await page.evaluate(() => window.__fake.emit({ stage: 'done', processed: 1726, total: 1726, message: 'Audios importados correctamente para uso sin internet.' }))
    await page.evaluate((s) => window.__fake.finish(s), status({ cantadoCount: 613, instrumentalCount: 500, acapellaCount: 613, totalCount: 1726, foundDownloadZip: zip }))
    await page.getByTestId('desktop-audio-done').waitFor()
    assert.equal(await text(page, 'desktop-audio-done'), 'Audios importados correctamente para uso sin internet.')
    assert.equal(await page.getByTestId('desktop-audio-done').getAttribute('role'), 'status')
    assert.equal(await text(page, 'desktop-audio-title'), 'Faltan pistas por actualizar (1726 de 1,839 pistas locales)')
    assert.equal(await text(page, 'desktop-audio-text'), partialText('(modo Instrumental)'))
    // The next operation starts without it; a failure never shows it.
    await page.getByTestId('download-pack').click()
    await page.getByTestId('desktop-audio-progress').waitFor()
    assert.equal(await page.getByTestId('desktop-audio-done').count(), 0)
    await page.evaluate(() => window.__fake.fail('No se pudo descargar: sin red'))
    await page.getByTestId('desktop-audio-error').waitFor()
    assert.equal(await page.getByTestId('desktop-audio-done').count(), 0)
    assert.deepEqual(errors, [])
    await context.close()
  })

  test('the file dialog: its options, a cancel changes nothing, a path is imported', async () => {
    const { context, page } = await openPanel({ status: status(), openResult: null })
    await page.getByTestId('import-from-disk').click()
    await page.waitForTimeout(200)
    let log = await calls(page)
    assert.deepEqual(log.filter((c) => c[0] === 'open'), [['open', {
      multiple: false, directory: false, title: 'Seleccionar cantorio-audios.zip',
      filters: [{ name: 'Archivo ZIP de audios', extensions: ['zip'] }],
    }]])
    assert.equal(log.some((c) => c[0] === 'listen' || c[1] === 'import_audio_zip'), false)
    assert.equal(await page.getByTestId('desktop-audio-progress').count(), 0)

    await page.evaluate(() => { window.__fake.openResult = ['/a.zip', '/b.zip'] })
    await page.getByTestId('import-from-disk').click()
    await page.waitForTimeout(200)
    assert.equal((await calls(page)).some((c) => c[1] === 'import_audio_zip'), false)

    await page.evaluate(() => { window.__fake.openResult = '/media/usb/cantorio-audios.zip' })
    await page.getByTestId('import-from-disk').click()
    await page.getByTestId('desktop-audio-progress').waitFor()
    log = await calls(page)
    assert.deepEqual(log.slice(-2), [
      ['listen', 'audio-pack://progress'],
      ['invoke', 'import_audio_zip', { zipPath: '/media/usb/cantorio-audios.zip' }],
    ])
    await page.evaluate((s) => window.__fake.finish(s), status({ totalCount: 613, cantadoCount: 613 }))
    await page.waitForFunction(() => document.querySelector('[data-testid=desktop-audio-title]')?.textContent.includes('613 de 1,839'))
    await context.close()
  })
})
