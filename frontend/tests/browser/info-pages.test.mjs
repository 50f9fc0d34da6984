// The information pages on the built site: their texts, metadata and structured data,
// their pictures, and the download list built from the releases address.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { SITE, openPage, setUp } from '../helpers/browser.mjs'
import { startConfiguredSite, startStaticServer } from '../helpers/static-server.mjs'

const BUILT_IN_RELEASES = 'https://descargas.cantorio.vantroska.com'
// The site's own address, as the web-use step shows it.
const SITE_ADDRESS = 'cantorio.vantroska.com'

// The site as built, and the same site configured with a releases address of its own.
const env = setUp({
  start: async () => ({
    server: await startStaticServer({ root: SITE }),
    configured: await startConfiguredSite({ root: SITE, config: { releasesBase: 'https://example.org/releases/' } }),
  }),
})

async function open(base, path) {
  const opened = await openPage(env.browser, base + path)
  await opened.page.waitForFunction(() => window.useNuxtApp?.().isHydrating === false)
  return opened
}

const texts = (locator) => locator.evaluateAll((els) => els.map((e) => e.textContent.replace(/\s+/g, ' ').trim()))

describe('landing page', () => {
  test('metadata, structured data, sections and pictures', async () => {
    const { context, page, errors } = await open(env.server.url, '/')
    const meta = (sel) => page.locator(sel).getAttribute('content')
    assert.equal(await meta('meta[property="og:title"]'), 'Cantorio Velmarista Online y Offline')
    assert.equal(await meta('meta[property="og:image"]'), 'https://cantorio.vantroska.com/og_cantorio_velmarista.png')
    assert.equal(await meta('meta[name="twitter:card"]'), 'summary_large_image')
    assert.equal(await meta('meta[name="twitter:image"]'), 'https://cantorio.vantroska.com/og_cantorio_velmarista.png')
    const ld = JSON.parse(await page.locator('script[type="application/ld+json"]').textContent())
    assert.equal(ld['@type'], 'WebApplication')
    assert.equal(ld.name, 'Cantorio Velmarista Online y Offline')
    assert.equal(ld.operatingSystem, 'Cualquiera')
    assert.equal(ld.applicationCategory, 'EntertainmentApplication')
    assert.equal(ld.offers.price, '0')
    assert.equal(ld.offers.priceCurrency, 'USD')
    assert.ok(ld.description && ld.author?.name && ld.author?.url)

    assert.equal((await page.locator('h1').textContent()).replace(/\s+/g, ' ').trim(), 'Cantorio Velmarista en tu Navegador con Seguimiento de Letra')
    assert.deepEqual(await texts(page.locator('main h2')), [
      'Encuentre cualquier himno en milisegundos',
      'Todo lo que necesita para el culto de adoración',
      'Motivación del Proyecto 💪',
      '¿Listo para llevar el Cantorio a tu Iglesia?',
    ])
    assert.equal(await page.locator('#motivacion-title').count(), 1)
    assert.equal(await page.locator('section[aria-label="Características Principales"]').count(), 1)
    for (const [name, href] of [['Descargar para usar sin internet', '/docs/instalacion'], ['Probar Cantorio Online', '/online'], ['Conocer más en la documentación', '/docs'], ['Descargar Gratis Ahora', '/docs/instalacion']]) {
      assert.equal(await page.getByRole('link', { name }).getAttribute('href'), href, name)
    }
    for (const label of ['100% Offline & Gratuito', 'Búsqueda Inteligente Ultra Rápida', 'Por Número', 'Por Título', 'Por Letra', 'Frases en estrofas', 'Ref. Bíblica', 'Pasajes de las escrituras', '613 Himnos', 'Sin depender de red', 'Pistas de alta calidad', 'Letra sincronizada', 'Diseñado para la Iglesia', 'Propósito & Misión']) {
      assert.ok(await page.getByText(label, { exact: true }).count(), label)
    }

    // Every picture of the page is ours and loads.
    await page.evaluate(() => Promise.all([...document.images].map((img) => { img.loading = 'eager'; return img.decode().catch(() => {}) })))
    const images = await page.locator('img').evaluateAll((els) => els.map((img) => ({ src: new URL(img.src).pathname, shown: new URL(img.currentSrc || img.src).pathname, ok: img.naturalWidth > 0 })))
    // The animations keep their GIF addresses; a browser that reads WebP shows the lighter copy.
    for (const src of ['/demo-cantorio.gif', '/demo-cantorio-modo-oscuro.gif', '/demo-cantorio-controls.gif']) {
      assert.deepEqual(images.find((i) => i.src === src), { src, shown: src.replace(/\.gif$/, '.webp'), ok: true })
    }
    assert.ok(images.every((i) => i.ok), JSON.stringify(images.filter((i) => !i.ok)))
    assert.deepEqual(errors, [])
    assert.deepEqual(context.external, [])
    await context.close()
  })
})

describe('installation guide', () => {
  const downloads = (page) => page.locator('[data-testid=downloads] article > a').evaluateAll((els) => els.map((a) => [a.textContent.trim(), a.getAttribute('href')]))

  test('the download list points at the built-in releases address when none is configured', async () => {
    const { context, page, errors } = await open(env.server.url, '/docs/instalacion')
    assert.deepEqual(await downloads(page), [
      ['Descargar .exe (64-bit)', `${BUILT_IN_RELEASES}/cantorio-setup.exe`],
      ['Descargar .deb (64-bit)', `${BUILT_IN_RELEASES}/cantorio.deb`],
      ['Descargar .zip (3.68 GB)', `${BUILT_IN_RELEASES}/cantorio-audios.zip`],
    ])
    assert.deepEqual(await texts(page.locator('article h2')), [
      '1. Descarga el instalador para tu sistema',
      '2. Instalación en Windows',
      '3. Instalación y actualización en Debian / Ubuntu',
      '4. Alternativa: Uso web o instalación como PWA',
      'Especificaciones y Requisitos Técnicos',
    ])
    assert.equal(await page.locator('meta[name=description]').getAttribute('content'), 'Guía de instalación del instalador autónomo del Cantorio Velmarista para Windows y Linux. 613 himnos y audios completos sin internet.')
    for (const text of ['Instalador Oficial', 'Versión Escritorio Offline', 'Aviso de Windows SmartScreen:', 'Cómo actualizar en Debian (sin perder tus audios)', 'Recomendado', 'Linux DEB', 'USB / Opcional']) {
      assert.ok(await page.getByText(text, { exact: true }).count(), text)
    }
    const body = await page.locator('main').textContent()
    for (const text of ['sudo apt update && sudo apt install ./cantorio.deb', '~/.local/share/com.vantroska.cantorio/cantorio', '«Windows protegió su PC»', '«Más información»', '«Ejecutar de todas formas»', 'Descargar audios (~3.68 GB)', 'Cargar ZIP desde USB', '--reinstall']) {
      assert.ok(body.includes(text), text)
    }
    // Nothing of the browser's library on the guide: it is on the help page (below).
    assert.equal(await page.getByTestId('download-note').count(), 0)
    assert.equal(await page.getByTestId('windows-web-app').count(), 0)
    assert.equal(await page.locator('main a[href="/biblioteca"]').count(), 0)

    // The web section: its three numbered steps, and what the browser's library adds in a box after them.
    const web = page.locator('article section').filter({ has: page.getByRole('heading', { level: 2, name: '4. Alternativa: Uso web o instalación como PWA' }) })
    const steps = await web.locator('ol > li').evaluateAll((els) => els.map((li) => li.textContent.replace(/\s+/g, ' ').trim()))
    assert.deepEqual(steps, [
      `Abre ${SITE_ADDRESS}/online en Google Chrome, Microsoft Edge o Safari.`,
      'Pulsa «Instalar» en la barra del navegador para añadir un acceso directo.',
      'El navegador guarda entonces los himnos y las grabaciones que ya se han reproducido.',
    ])
    assert.equal(await web.locator('ol').count(), 1)
    assert.equal(await web.locator('ol').getByRole('link').getAttribute('href'), `https://${SITE_ADDRESS}/online`)
    assert.equal(await web.locator('ol + *').count(), 0, 'the steps end the section')
    assert.deepEqual(errors, [])
    await context.close()
  })

  test('the help page: the installable website as the way to the full offline hymnal on Windows, macOS and phones', async () => {
    const { context, page, errors } = await open(env.server.url, '/ayuda')
    const section = page.getByTestId('help-browser-library')
    assert.equal((await section.locator('p').first().textContent()).replace(/\s+/g, ' ').trim(),
      'Sin instalar nada, en Windows, macOS y teléfonos: instala el sitio desde Edge o Chrome y carga allí los audios en la Biblioteca sin internet. En Linux, el paquete .deb es el programa de escritorio.')
    assert.match(await page.getByTestId('windows-web-app').textContent(), /menú Inicio.*Biblioteca sin internet.*Cargar ZIP desde USB o carpeta.*cantorio-audios\.zip.*macOS, ChromeOS y Android/s)
    const libraryLinks = await page.locator('main a[href="/biblioteca"]').count()
    assert.ok(libraryLinks >= 2, `${libraryLinks} links to /biblioteca`)
    await section.getByRole('link', { name: 'Biblioteca sin internet' }).first().click()
    await page.getByRole('heading', { level: 1, name: 'Biblioteca sin internet' }).waitFor()
    await page.getByTestId('enable-browser-library').waitFor()
    assert.deepEqual(errors, [])
    await context.close()
  })

  test('a configured releases address is taken as it stands; the update link drops its trailing slash', async () => {
    // Reached by the router, so the page is drawn from the configuration block at run time.
    const { context, page } = await open(env.configured.url, '/contacto')
    await page.locator('[data-testid=site-footer]').getByRole('link', { name: 'Guía de Instalación' }).click()
    await page.waitForURL('**/docs/instalacion')
    await page.locator('[data-testid=downloads]').waitFor()
    assert.deepEqual((await downloads(page)).map(([, href]) => href), [
      'https://example.org/releases//cantorio-setup.exe',
      'https://example.org/releases//cantorio.deb',
      'https://example.org/releases//cantorio-audios.zip',
    ])
    assert.equal(await page.getByRole('link', { name: 'https://example.org/releases/cantorio.deb' }).getAttribute('href'), 'https://example.org/releases/cantorio.deb')
    await context.close()
  })
})

describe('contact and terms', () => {
  test('contact names the address and the subject words', async () => {
    const { context, page } = await open(env.server.url, '/contacto')
    assert.equal(await page.locator('meta[name=description]').getAttribute('content'), 'Contacto para consultas generales y soporte técnico')
    assert.equal((await page.locator('h1').textContent()).trim(), 'Contacto')
    assert.match(await page.locator('a[href^="mailto:"]').getAttribute('href'), /^mailto:.+@.+/)
    assert.ok(await page.getByText('CANTORIO URGENTE').count())
    await context.close()
  })

  test('terms: date line and eight numbered sections', async () => {
    const { context, page } = await open(env.server.url, '/terminos')
    assert.equal(await page.locator('meta[name=description]').getAttribute('content'), 'Términos de servicio de Cantorio Velmarista')
    assert.ok(await page.getByText('Última actualización: 21 de febrero de 2025', { exact: true }).count())
    assert.deepEqual(await texts(page.locator('main h2')), [
      '1. Condiciones', '2. Descargo de responsabilidad', '3. Limitaciones de responsabilidad', '4. Exactitud del contenido',
      '5. Enlaces externos', '6. Modificaciones', '7. Ley aplicable', '8. Apoyo y donaciones',
    ])
    await context.close()
  })

  test('what the program is: heading and the main screen picture', async () => {
    const { context, page } = await open(env.server.url, '/docs')
    assert.equal((await page.locator('article h1').textContent()).trim(), '¿Qué es el Cantorio Velmarista?')
    assert.equal(await page.locator('img[src="/pantalla-principal-cantorio.jpg"]').count(), 1)
    await context.close()
  })
})

