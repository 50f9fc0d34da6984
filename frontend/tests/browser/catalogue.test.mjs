// The catalogue and the page data on the built site: assets present, the catalogue loaded
// once in the browser and never inlined into prerendered pages, the bridge code absent
// from a plain browser, the recent-hymns list.
import assert from 'node:assert/strict'
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { describe, test } from 'node:test'
import { SITE, newLocalContext, setUp } from '../helpers/browser.mjs'

const read = (p) => readFileSync(join(SITE, p), 'utf8')

const env = setUp()

describe('built site', () => {
  test('asset families: pages with payloads, fallbacks, catalogue, lyric files, fonts', () => {
    for (const p of ['index.html', '_payload.json', 'online/index.html', '200.html', '404.html', 'data/himnos.json',
      'docs/index.html', 'docs/instalacion/index.html', 'contacto/index.html', 'terminos/index.html',
      'docs/_payload.json', 'docs/instalacion/_payload.json', 'contacto/_payload.json', 'terminos/_payload.json',
      'favicon.ico', 'favicon-16x16.png', 'favicon-32x32.png', 'apple-touch-icon.png', 'icon.png']) {
      assert.ok(existsSync(join(SITE, p)), p)
    }
    for (let n = 1; n <= 613; n++) {
      assert.ok(existsSync(join(SITE, `online/${n}/index.html`)), `online/${n}`)
      assert.ok(existsSync(join(SITE, `srt/${n}.srt`)), `srt/${n}`)
    }
    assert.ok(!existsSync(join(SITE, 'online/614')))
    assert.ok(!existsSync(join(SITE, 'sincronizar')), 'the timing tool is reached through the fallback only')
    assert.ok(!existsSync(join(SITE, 'api')), 'the build-time endpoint is not shipped')
    const fonts = readdirSync(join(SITE, '_fonts'))
    assert.equal(fonts.length, 4)
    for (const f of fonts) assert.match(f, /^[0-9a-f]{16}\.woff2$/)
  })

  test('the catalogue: compact, generatedAt then 613 hymns', () => {
    const text = read('data/himnos.json')
    assert.match(text, /^\{"generatedAt":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z","hymns":\[/)
    assert.ok(!text.includes('\n'))
    assert.equal(JSON.parse(text).hymns.length, 613)
  })

  test('each hymn\'s record on its own is the catalogue\'s record, byte for byte; one file per hymn', () => {
    const hymns = JSON.parse(read('data/himnos.json')).hymns
    const files = readdirSync(join(SITE, 'data', 'himnos')).filter((f) => f.endsWith('.json'))
    assert.deepEqual(files.map((f) => Number.parseInt(f, 10)).sort((a, b) => a - b), hymns.map((h) => h.id).sort((a, b) => a - b))
    for (const i of [0, 96, 612]) {
      const own = read(`data/himnos/${hymns[i].id}.json`)
      assert.equal(own, JSON.stringify(hymns[i]), `hymn ${hymns[i].id}`)
      assert.ok(own.includes('"sequence":') && own.includes('"hasSrt":'), 'with the fields the build adds')
    }
  })

  test('each hymn page carries its own record only; no page carries the catalogue', () => {
    const hymns = JSON.parse(read('data/himnos.json')).hymns
    for (const n of [1, 219, 613]) {
      const html = read(`online/${n}/index.html`)
      assert.ok(html.length < 60_000, `online/${n} is ${html.length} bytes`)
      const payload = read(`online/${n}/_payload.json`)
      assert.ok(payload.includes(`"hymn-ssr-${n}"`))
      assert.ok(payload.includes('prerenderedAt'))
      assert.ok(payload.includes(JSON.stringify(hymns[n - 1].title).slice(1, -1)))
      assert.ok(!payload.includes(JSON.stringify(hymns[n % 613].title).slice(1, -1)) || hymns[n % 613].title === hymns[n - 1].title)
      // The screen-reader text of the hymn is in the prerendered page.
      assert.ok(html.includes(`Himno ${n}: `))
    }
    for (const p of ['index.html', 'online/index.html', '200.html', '404.html']) {
      assert.ok(statSync(join(SITE, p)).size < 100_000, p)
    }
  })
})

describe('in the browser', () => {
  test('the finder loads the catalogue once; a plain browser never loads the bridge code', async () => {
    const bridgeChunk = readdirSync(join(SITE, '_nuxt')).find((f) => f.endsWith('.js') && read(`_nuxt/${f}`).includes('El puente de escritorio no está disponible'))
    assert.ok(bridgeChunk, 'the bridge code is a chunk of its own')
    const context = await newLocalContext(env.browser)
    const page = await context.newPage()
    const requested = []
    page.on('request', (r) => requested.push(new URL(r.url()).pathname))
    await page.goto(env.server.url + '/online')
    await page.locator('a[href="/online/3"]').first().click()
    await page.waitForURL(env.server.url + '/online/3')
    await page.waitForFunction(() => document.title.startsWith('Himno 3: '))
    await page.goBack()
    await page.locator('a[href="/online/1"]').first().waitFor()
    assert.equal(requested.filter((p) => p === '/data/himnos.json').length, 1, 'one load per page load')
    assert.ok(!requested.some((p) => p.endsWith(bridgeChunk)), 'bridge code requested')
    // The presenter streams its recording from the audio server; nothing else is outside.
    assert.deepEqual(context.external.filter((u) => !u.endsWith('.mp3')), [])
    await context.close()
  })

  test('a hymn page works from its own record when the catalogue cannot load', async () => {
    const hymn = JSON.parse(read('data/himnos.json')).hymns[40]
    const context = await newLocalContext(env.browser)
    await context.route('**/data/himnos.json', (route) => route.fulfill({ status: 500, body: 'fallo' }))
    const page = await context.newPage()
    await page.goto(env.server.url + '/online/41')
    await page.waitForLoadState('networkidle')
    assert.equal(await page.locator('h1', { hasText: `Himno 41: ${hymn.title}` }).count(), 1)
    assert.equal(await page.title(), `Himno 41: ${hymn.title} | Cantorio Velmarista | Cantorio Velmarista PC`)
    await context.close()
  })

  test('recent hymns: the three newest, the full list in a dialog, clearing it', async () => {
    const now = Date.now()
    const stored = [
      { id: 5, number: 5, title: 'Quinto', playedAt: now - 30_000 },
      { id: 7, number: 7, title: 'Séptimo', playedAt: now - 5 * 60_000 },
      { id: 9, number: 9, title: 'Noveno', playedAt: now - 125 * 60_000 },
      { id: 11, number: 11, title: 'Undécimo', playedAt: now - 3 * 86_400_000 },
    ]
    const context = await newLocalContext(env.browser)
    await context.addInitScript((list) => {
      if (!sessionStorage.getItem('seeded')) {
        localStorage.setItem('cantorio_recent_hymns_v1', JSON.stringify(list))
        sessionStorage.setItem('seeded', '1')
      }
    }, stored)
    const page = await context.newPage()
    await page.goto(env.server.url + '/online')
    const section = page.getByTestId('recent-hymns')
    await section.waitFor()
    assert.equal(await section.getByRole('heading', { name: 'Recientes' }).count(), 1)
    const links = section.locator('ul a')
    assert.equal(await links.count(), 3)
    assert.deepEqual(await links.evaluateAll((as) => as.map((a) => a.getAttribute('href'))), ['/online/5', '/online/7', '/online/9'])
    const texts = await links.allTextContents()
    assert.match(texts[0], /ahora/)
    assert.match(texts[1], /hace 5 min/)
    assert.match(texts[2], /hace 2 h/)

    await section.getByRole('button', { name: 'Ver todos (4)' }).click()
    const dialog = page.getByRole('dialog')
    await dialog.getByText('Himnos recientes').waitFor()
    assert.equal(await dialog.getByTestId('recent-hymns-modal').locator('button').count(), 4)
    await dialog.getByRole('button', { name: 'Limpiar historial' }).click()
    await dialog.getByText('Aún no has reproducido himnos.').waitFor()
    assert.equal(await page.evaluate(() => localStorage.getItem('cantorio_recent_hymns_v1')), '[]')
    await dialog.getByRole('button', { name: 'Cerrar' }).first().click()
    await dialog.waitFor({ state: 'detached' })
    assert.equal(await page.getByTestId('recent-hymns').count(), 0)
    await page.reload()
    await page.waitForLoadState('networkidle')
    assert.equal(await page.getByTestId('recent-hymns').count(), 0)
    await context.close()
  })

  test('choosing an entry in the dialog opens that hymn', async () => {
    const context = await newLocalContext(env.browser)
    await context.addInitScript(() => localStorage.setItem('cantorio_recent_hymns_v1', JSON.stringify([{ id: 12, number: 12, title: 'Doce', playedAt: Date.now() }])))
    const page = await context.newPage()
    await page.goto(env.server.url + '/online')
    await page.getByRole('button', { name: 'Ver todos (1)' }).click()
    await page.getByTestId('recent-hymns-modal').getByRole('button').first().click()
    await page.waitForURL(env.server.url + '/online/12')
    assert.equal(await page.getByRole('dialog').count(), 0)
    await context.close()
  })
})
