// Each screen of the hymnal as a fresh profile first sees it, in the three places the site
// runs: a browser tab, the installed app's own window (standalone display) and the desktop
// program (a scripted bridge installed before any page script, as the shell does). The
// header, footer and documentation menu, the finder's bar up to the menu of our own
// features, a result card, the offline audio panel, the presenter's control bar and its
// retry, and the information pages, each read back in order as a person meets them.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { collectErrors, newLocalContext, readHymn, setUp } from '../helpers/browser.mjs'

const env = setUp()

const EMPTY_STATUS = {
  ready: false, cantadoCount: 0, instrumentalCount: 0, acapellaCount: 0, totalCount: 0, installedBytes: 0,
  targetDir: '/home/u/.local/share/com.vantroska.cantorio/cantorio', foundDownloadZip: null,
}

// Runs in the page: the desktop program's bridge, with an empty library. Network sharing's
// calls are never answered (the finder and presenter ask for its status).
function desktopBridge(status) {
  window.__DESKTOP_BRIDGE__ = {
    invoke(cmd) {
      if (cmd === 'get_audio_status') return Promise.resolve(status)
      if (cmd === 'read_hymn_audio') return Promise.reject(new Error('No se encontró la pista'))
      return new Promise(() => {})
    },
    listen: () => Promise.resolve(() => Promise.resolve()),
    open: () => Promise.resolve(null),
  }
}

// Runs in the page: the installed app's window.
function standaloneDisplay() {
  const original = window.matchMedia.bind(window)
  window.matchMedia = (q) => (q === '(display-mode: standalone)'
    ? { matches: true, media: q, onchange: null, addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {}, dispatchEvent: () => false }
    : original(q))
}

const WORLDS = [
  { name: 'a browser tab', desktop: false, init: null },
  { name: 'the installed app\'s window', desktop: false, init: standaloneDisplay },
  { name: 'the desktop program', desktop: true, init: [desktopBridge, EMPTY_STATUS] },
]

async function open(world, path, { viewport = { width: 1280, height: 800 } } = {}) {
  const context = await newLocalContext(env.browser, { viewport })
  if (Array.isArray(world.init)) await context.addInitScript(world.init[0], world.init[1])
  else if (world.init) await context.addInitScript(world.init)
  const page = await context.newPage()
  const errors = collectErrors(page)
  await page.goto(env.server.url + path)
  await page.waitForFunction(() => window.useNuxtApp?.().isHydrating === false)
  return { context, page, errors }
}

const squash = (t) => (t ?? '').replace(/\s+/g, ' ').trim()

// The accessible names of a container's controls (buttons and links), in document order.
function controlNames(page, selector) {
  return page.$$eval(`${selector} :is(a, button)`, (els) => els
    .filter((el) => el.getClientRects().length > 0)
    .map((el) => (el.getAttribute('aria-label') || el.textContent).replace(/\s+/g, ' ').trim()))
}

describe('the site frame', () => {
  for (const world of WORLDS) {
    test(`${world.name}: header and footer items in order`, async () => {
      const { context, page, errors } = await open(world, '/contacto')
      await page.getByTestId('site-header').waitFor()
      // Left the home link; right "Online", "Docs", "Contacto", (no "Instalar" until
      // offered), the colour toggle, "Descargar".
      assert.deepEqual(await controlNames(page, '[data-testid=site-header]'), [
        'Cantorio Velmarista, inicio', 'Online', 'Docs', 'Contacto', 'Cambiar a modo claro', 'Descargar',
      ])
      assert.deepEqual(await page.$$eval('[data-testid=site-header] nav a', (as) => as.map((a) => a.getAttribute('href'))), ['/online', '/docs', '/contacto', '/docs/instalacion'])

      const footer = page.getByTestId('site-footer')
      assert.deepEqual((await footer.locator('h2').allTextContents()).map(squash), ['Navegación & Soporte', 'Otros Proyectos del Desarrollador'])
      const nav = await footer.locator('h2:text-is("Navegación & Soporte") + * a').allTextContents()
      assert.deepEqual(nav.map(squash), ['Cantorio Online', 'Documentación', 'Guía de Instalación', 'Contacto', 'Términos de servicio'])
      assert.match(squash(await footer.textContent()), /Para la gloria de Dios y ayuda a la congregación\./)
      assert.deepEqual(errors, [])
      await context.close()
    })
  }

  test('the documentation menu: its caption and two links', async () => {
    const { context, page } = await open(WORLDS[0], '/docs')
    const navbar = page.getByTestId('docs-navbar')
    assert.deepEqual((await navbar.locator('a').allTextContents()).map(squash), ['¿Qué es el Cantorio?', 'Guía de Instalación'])
    await context.close()
  })
})

// The finder's search bar, read from its field to its end: the Part's items, then the group
// of our own (FeatureDoor), nothing else.
async function finderBar(page) {
  const names = await controlNames(page, '[data-testid=input-search]')
  const door = await controlNames(page, '[data-testid=input-search] [data-testid=feature-door]')
  return { before: names.slice(0, names.length - door.length), door, lastIsDoor: await page.$eval('[data-testid=input-search] [data-testid=feature-door]', (el) => el.nextElementSibling === null && el.parentElement.lastElementChild === el) }
}

describe('the finder', () => {
  for (const world of WORLDS) {
    test(`${world.name}: the search bar up to the menu, the card, the panel and the page footer`, async () => {
      const { context, page, errors } = await open(world, '/online')
      await page.getByTestId('search-hymn').waitFor()
      await page.locator('[data-testid=hymn-card]').first().waitFor()

      let bar = await finderBar(page)
      assert.deepEqual(bar.before, ['Modo de audio: Cantado', 'Cambiar a modo claro', 'Pantalla completa'])
      assert.deepEqual(bar.door, ['Más funciones'], 'no projection running: the menu alone')
      assert.ok(bar.lastIsDoor, 'the group is the bar\'s last item')
      await page.locator('#searchHymn').fill('cristo')
      await page.getByTestId('clear-search').waitFor()
      bar = await finderBar(page)
      assert.deepEqual(bar.before, ['Limpiar búsqueda', 'Modo de audio: Cantado', 'Cambiar a modo claro', 'Pantalla completa'])
      await page.getByTestId('clear-search').click()

      // A card: the number badge, the title, the lyrics, the "Acapella" badge when the hymn
      // has one, the card's own link and one "Ver letra de …" button; nothing more.
      const cards = page.locator('[data-testid=hymn-card]')
      const first = await cards.first().getAttribute('data-number')
      const hymn = readHymn(Number(first))
      const card = cards.first()
      assert.deepEqual(await card.locator('a').evaluateAll((as) => as.map((a) => a.getAttribute('href'))), [`/online/${hymn.id}`])
      assert.deepEqual(await card.locator('button').evaluateAll((bs) => bs.map((b) => b.getAttribute('aria-label'))), [`Ver letra de ${hymn.title}`])
      assert.equal(squash(await card.getByTestId('hymn-card-title').textContent()), hymn.title)
      const badges = (await card.locator('a > div > *').allTextContents()).map(squash)
      assert.deepEqual(badges, hymn.hasAcapella ? [String(hymn.number), 'Acapella'] : [String(hymn.number)])
      assert.equal(await page.getByText('Presentar a mano').count(), 0, 'not on the finder\'s screen')
      const acapella = page.locator('[data-testid=hymn-card]').filter({ hasText: 'Acapella' }).first()
      if (await acapella.count()) assert.equal(await acapella.locator('a').count(), 1)

      // The panel: only in the desktop program, with its texts.
      if (world.desktop) {
        await page.getByTestId('desktop-audio-panel').waitFor()
        assert.equal(squash(await page.getByTestId('desktop-audio-title').textContent()), 'Faltan los audios locales para usar sin internet')
        assert.equal(squash(await page.getByTestId('desktop-audio-text').textContent()), 'Actualmente solo podrás reproducir si hay internet. Descarga el paquete una única vez o cárgalo desde una memoria USB (cantorio-audios.zip).')
        assert.deepEqual((await page.getByTestId('desktop-audio-panel').getByRole('button').allTextContents()).map(squash), ['Descargar audios (~3.68 GB)', 'Cargar ZIP desde USB o carpeta'])
        assert.equal(await page.getByText('Para usarlo sin internet, descarga la aplicación de escritorio desde la página principal.').count(), 0)
      } else {
        await page.waitForTimeout(300)
        assert.equal(await page.getByTestId('desktop-audio-banner').count(), 0, 'no panel outside the desktop program')
        assert.equal(await page.getByText('Para usarlo sin internet, descarga la aplicación de escritorio desde la página principal.').count(), 1)
      }
      assert.deepEqual(errors, [])
      await context.close()
    })
  }

  test('the menu of our own features: the order of service, a hymn by hand, sharing and the live stream in the program, the help', async () => {
    for (const world of [WORLDS[0], WORLDS[2]]) {
      const { context, page } = await open(world, '/online')
      await page.getByTestId('search-hymn').waitFor()
      await page.getByTestId('door-menu').click()
      const items = page.getByRole('menuitem')
      await items.first().waitFor()
      assert.deepEqual((await items.allTextContents()).map(squash), world.desktop
        ? ['Orden del culto', 'Presentar a mano', 'Compartir en la red', 'Transmisión en vivo', 'Ayuda']
        : ['Orden del culto', 'Presentar a mano', 'Ayuda'], world.name)
      // Nothing typed: nothing to present by hand.
      assert.equal(await page.getByRole('menuitem', { name: 'Presentar a mano' }).getAttribute('data-disabled'), '')
      await page.keyboard.press('Escape')
      await page.keyboard.type('25')
      await page.getByTestId('door-menu').click()
      assert.match(squash(await page.getByRole('menuitem', { name: /Presentar a mano/ }).textContent()), /Himno 25/)
      await page.getByRole('menuitem', { name: /Presentar a mano/ }).click()
      await page.waitForURL((u) => u.pathname === '/culto/presentar' && u.searchParams.get('himno') === '25' && u.searchParams.get('mano') === '1')
      await page.goto(env.server.url + '/online')
      await page.getByTestId('door-menu').click()
      await page.getByRole('menuitem', { name: 'Ayuda' }).click()
      await page.waitForURL((u) => u.pathname === '/ayuda')
      await page.getByTestId('help-page').waitFor()
      await context.close()
    }
  })
})

describe('the presenter', () => {
  const hymn = readHymn(25)
  for (const world of WORLDS) {
    test(`${world.name}: the control bar's groups, its buttons in order, then the group of our own`, async () => {
      const { context, page } = await open(world, `/online/${hymn.id}`)
      await page.getByTestId('player-buttons').waitFor()
      const names = await controlNames(page, '[data-testid=player-buttons]')
      const modes = hymn.hasAcapella ? 3 : 2
      assert.equal(names.length, 6 + modes, names.join(' | '))
      assert.equal(names[0], 'Volver')
      assert.match(names[1], /^(Reproducir|Pausar)$/)
      assert.equal(names[2], 'Repetir Infinito')
      assert.deepEqual(names.slice(3 + modes), ['Pantalla completa', 'Ver letra', 'Cambiar a modo claro'])
      assert.equal(await page.locator('[data-testid=player-buttons] [role=group][aria-label="Modo de reproducción"] button').count(), modes)
      // Buttons, time, volume; then ours, last.
      const groups = await page.$eval('[data-testid=player-buttons]', (el) => [...el.parentElement.children].map((c) => c.getAttribute('data-testid')))
      assert.deepEqual(groups, ['player-buttons', 'player-time', 'player-volume', 'feature-door'])
      await context.close()
    })
  }

  test('the installed app\'s window: a failed recording retried with retry=1, then retry=2', async () => {
    const { context, page } = await open(WORLDS[1], `/online/${hymn.id}`)
    await page.getByTestId('status-error').waitFor({ timeout: 20_000 })
    assert.equal(squash(await page.getByTestId('status-error').textContent()), 'No se pudo cargar el audio Reintentar')
    for (const n of [1, 2]) {
      await page.getByTestId('btn-retry').click()
      const deadline = Date.now() + 20_000
      while (!context.external.some((u) => u.includes(`retry=${n}`)) && Date.now() < deadline) await new Promise((ok) => setTimeout(ok, 50))
      assert.ok(context.external.some((u) => new URL(u).searchParams.get('retry') === String(n)), context.external.join('\n'))
      await page.getByTestId('status-error').waitFor({ timeout: 20_000 })
    }
    await context.close()
  })
})

describe('the information pages', () => {
  for (const world of [WORLDS[0], WORLDS[2]]) {
    test(`${world.name}: /docs is one article; /docs/instalacion has its introduction, sections and boxes only`, async () => {
      let { context, page } = await open(world, '/docs')
      const article = page.locator('main article')
      await article.waitFor()
      assert.equal(await page.locator('main article').count(), 1)
      assert.deepEqual((await article.locator('h1, h2, h3').allTextContents()).map(squash), ['¿Qué es el Cantorio Velmarista?'])
      assert.deepEqual(await article.locator('img').evaluateAll((imgs) => imgs.length), 2)
      assert.equal(await article.locator('p').count(), 3)
      await context.close();

      ({ context, page } = await open(world, '/docs/instalacion'))
      const guide = page.locator('main article:not([data-download])')
      await guide.waitFor()
      // The download cards' own headings are the download list's, read apart.
      const headings = await guide.locator('h1, h2, h3').evaluateAll((hs) => hs
        .filter((h) => !h.closest('[data-testid=downloads]'))
        .map((h) => h.textContent.replace(/\s+/g, ' ').trim()))
      assert.deepEqual(headings, [
        'Instalación del Cantorio Velmarista',
        '1. Descarga el instalador para tu sistema',
        '2. Instalación en Windows',
        '3. Instalación y actualización en Debian / Ubuntu',
        'Cómo actualizar en Debian (sin perder tus audios)',
        '4. Alternativa: Uso web o instalación como PWA',
        'Especificaciones y Requisitos Técnicos',
      ])
      assert.deepEqual((await guide.getByTestId('downloads').locator('h3').allTextContents()).map(squash), ['Windows', 'Debian / Ubuntu', 'Audios Offline'])
      // The introduction is one paragraph; nothing of the phones, the order of service or
      // the browser's library.
      assert.equal(await guide.locator('header p').count(), 1)
      assert.equal(await guide.locator('a[href="/biblioteca"]').count(), 0)
      assert.equal(await page.getByText('Biblioteca sin internet').count(), 0)
      assert.equal(await guide.locator('ol').count(), 2)
      assert.deepEqual((await guide.locator('ol').nth(0).locator('li').count()), 4)
      assert.deepEqual((await guide.locator('ol').nth(1).locator('li').count()), 3)
      await context.close()
    })
  }

  test('the help page holds what left them, and is reached from the menu', async () => {
    const { context, page } = await open(WORLDS[0], '/ayuda')
    const help = page.getByTestId('help-page')
    await help.waitFor()
    assert.deepEqual((await help.locator('h2').allTextContents()).map(squash), [
      'Proyectar en otra pantalla', 'El orden del culto', 'Presentar a mano', 'La letra en cada teléfono',
      'La letra en la transmisión en vivo', 'Todas las grabaciones sin internet, también sin instalador',
    ])
    assert.equal(await help.locator('a[href="/biblioteca"]').count(), 2)
    assert.equal(await page.title(), 'Ayuda: proyección, orden del culto y teléfonos | Cantorio Velmarista PC')
    await context.close()
  })
})
