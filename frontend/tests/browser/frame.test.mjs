// The application frame on the built site: routes, layouts, titles, the not-found view,
// the colour mode and the desktop start route.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { collectErrors, newLocalContext, readHymn, setUp } from '../helpers/browser.mjs'

const hymn25 = readHymn(25)

const env = setUp()

const ROUTES = [
  { path: '/', title: 'Cantorio Velmarista Online y Offline - 613 himnos con letra y audio | Cantorio Velmarista PC', layout: 'default' },
  { path: '/online', title: 'Buscar Himnos Velmaristas - Cantorio Online | Cantorio Velmarista PC', layout: null },
  { path: '/online/25', title: `Himno 25: ${hymn25.title} | Cantorio Velmarista | Cantorio Velmarista PC`, layout: null },
  { path: '/sincronizar', title: 'Sincronizar Letra | Cantorio Velmarista PC', layout: null },
  { path: '/docs', title: '¿Qué es el Cantorio Velmarista? | Documentación Cantorio Velmarista', layout: 'docs' },
  { path: '/docs/instalacion', title: 'Instalación Offline | Documentación Cantorio Velmarista', layout: 'docs' },
  { path: '/contacto', title: 'Contacto | Cantorio Velmarista PC', layout: 'default' },
  { path: '/terminos', title: 'Términos de Servicio | Cantorio Velmarista PC', layout: 'default' },
]

describe('routes', () => {
  for (const route of ROUTES) {
    test(`${route.path}: status, title and layout`, async () => {
      const context = await newLocalContext(env.browser)
      const page = await context.newPage()
      const errors = collectErrors(page)
      const response = await page.goto(env.server.url + route.path)
      assert.equal(response.status(), 200)
      await page.waitForFunction(() => window.useNuxtApp?.().isHydrating === false || document.readyState === 'complete')
      await page.waitForFunction((t) => document.title === t, route.title, { timeout: 10000 }).catch(() => {})
      assert.equal(await page.title(), route.title)
      assert.equal(await page.locator('html').getAttribute('lang'), 'es')
      const header = await page.locator('[data-testid=site-header]').count()
      const footer = await page.locator('[data-testid=site-footer]').count()
      assert.equal(header, route.layout ? 1 : 0, 'header')
      assert.equal(footer, route.layout ? 1 : 0, 'footer')
      if (route.layout) assert.equal(await page.locator(`[data-layout=${route.layout}]`).count(), 1)
      assert.equal(await page.locator('[data-testid=docs-navbar]').count(), route.layout === 'docs' ? 1 : 0)
      // The presenter and the timing tool stream recordings from the audio server, which
      // these tests keep unreachable; nothing else may come from outside.
      assert.deepEqual(context.external.filter((u) => !u.endsWith('.mp3')), [], 'nothing else is fetched from outside')
      const blockedAudio = context.external.length > 0
      assert.deepEqual(errors.filter((e) => !(blockedAudio && e.includes('net::ERR_FAILED'))), [])
      await context.close()
    })
  }

  test('the docs side navigation highlights the current page only', async () => {
    const context = await newLocalContext(env.browser)
    const page = await context.newPage()
    await page.goto(env.server.url + '/docs/instalacion')
    const current = page.locator('[data-testid=docs-navbar] a[aria-current=page]')
    assert.equal(await current.count(), 1)
    assert.equal((await current.textContent()).trim(), 'Guía de Instalación')
    await context.close()
  })
})

describe('not-found view', () => {
  test('an unknown path answers 404 and names the path', async () => {
    const context = await newLocalContext(env.browser)
    const page = await context.newPage()
    const response = await page.goto(env.server.url + '/no-existe/aqui')
    assert.equal(response.status(), 404)
    await page.getByTestId('error-status').waitFor()
    assert.equal((await page.getByTestId('error-status').textContent()).trim(), '404')
    assert.equal((await page.getByTestId('error-status-text').textContent()).trim(), 'Page not found: /no-existe/aqui')
    await page.waitForFunction(() => document.title.startsWith('404'))
    assert.equal(await page.title(), '404 - Page not found: /no-existe/aqui | Cantorio Velmarista PC')
    // Opened directly: nothing of ours to go back to.
    assert.equal(await page.getByRole('link', { name: 'Go back home' }).count(), 1)
    assert.equal(await page.locator('[data-testid=site-header]').count(), 0)
    await context.close()
  })

  test('after a page of the site, "Go back" returns to it', async () => {
    const context = await newLocalContext(env.browser)
    const page = await context.newPage()
    await page.goto(env.server.url + '/contacto')
    await page.waitForLoadState('networkidle')
    await page.evaluate(() => window.useNuxtApp().$router.push('/sin-ruta'))
    await page.getByRole('button', { name: 'Go back' }).waitFor()
    assert.equal(await page.getByRole('link', { name: 'Go back home' }).count(), 0)
    await page.getByRole('button', { name: 'Go back' }).click()
    await page.waitForURL(env.server.url + '/contacto')
    await context.close()
  })
})

describe('colour mode', () => {
  // Records the root element's classes and background at the first frame the browser paints.
  const recordFirstPaint = () => {
    requestAnimationFrame(() => {
      window.__firstPaint = {
        classes: document.documentElement.className,
        background: getComputedStyle(document.documentElement).backgroundColor,
      }
    })
  }

  test('dark when nothing is stored, from the first paint', async () => {
    const context = await newLocalContext(env.browser, { colorScheme: 'light' })
    await context.addInitScript(recordFirstPaint)
    const page = await context.newPage()
    await page.goto(env.server.url + '/')
    await page.waitForFunction(() => window.__firstPaint)
    const first = await page.evaluate(() => window.__firstPaint)
    assert.match(first.classes, /\bdark\b/)
    assert.equal(first.background, 'rgb(7, 10, 18)')
    await page.waitForLoadState('networkidle')
    assert.deepEqual(await page.locator('meta[name=theme-color]').evaluateAll((m) => m.map((e) => e.content)), ['#070a12'])
    await context.close()
  })

  test('the header toggle stores "light", which survives a reload with no dark or light flash', async () => {
    const context = await newLocalContext(env.browser, { colorScheme: 'dark' })
    await context.addInitScript(recordFirstPaint)
    const page = await context.newPage()
    await page.goto(env.server.url + '/contacto')
    const toggle = page.getByRole('button', { name: 'Cambiar a modo claro' })
    await toggle.click()
    await page.getByRole('button', { name: 'Cambiar a modo oscuro' }).waitFor()
    assert.equal(await page.evaluate(() => localStorage.getItem('app-color-mode')), 'light')
    assert.match(await page.evaluate(() => document.documentElement.className), /\blight\b/)

    await page.reload()
    await page.waitForFunction(() => window.__firstPaint)
    const first = await page.evaluate(() => window.__firstPaint)
    assert.match(first.classes, /\blight\b/)
    assert.doesNotMatch(first.classes, /\bdark\b/)
    assert.equal(first.background, 'rgb(255, 255, 255)')
    await page.waitForFunction(() => document.querySelector('meta[name=theme-color]')?.content === '#ffffff')
    await context.close()
  })

  test('"system" follows the operating system, live', async () => {
    const context = await newLocalContext(env.browser, { colorScheme: 'light' })
    await context.addInitScript(() => localStorage.setItem('app-color-mode', 'system'))
    await context.addInitScript(recordFirstPaint)
    const page = await context.newPage()
    await page.goto(env.server.url + '/terminos')
    await page.waitForFunction(() => window.__firstPaint)
    assert.match((await page.evaluate(() => window.__firstPaint)).classes, /\blight\b/)
    await page.waitForLoadState('networkidle')
    await page.emulateMedia({ colorScheme: 'dark' })
    await page.waitForFunction(() => document.documentElement.classList.contains('dark'))
    // Pressing the toggle now stores an explicit choice.
    await page.getByRole('button', { name: 'Cambiar a modo claro' }).click()
    assert.equal(await page.evaluate(() => localStorage.getItem('app-color-mode')), 'light')
    await context.close()
  })
})

describe('desktop start route', () => {
  const installBridge = () => {
    window.__DESKTOP_BRIDGE__ = {
      invoke: async () => null,
      listen: async () => async () => {},
      open: async () => null,
    }
  }

  test('inside the shell "/" opens the finder, replacing the history entry', async () => {
    const context = await newLocalContext(env.browser)
    await context.addInitScript(installBridge)
    const page = await context.newPage()
    await page.goto(env.server.url + '/')
    await page.waitForURL(env.server.url + '/online')
    await page.waitForFunction((t) => document.title === t, 'Buscar Himnos Velmaristas - Cantorio Online | Cantorio Velmarista PC')
    // "Back" leaves the site instead of returning to the landing page.
    await page.goBack()
    assert.equal(page.url(), 'about:blank')
    await context.close()
  })

  test('in a browser "/" stays the landing page', async () => {
    const context = await newLocalContext(env.browser)
    const page = await context.newPage()
    await page.goto(env.server.url + '/')
    await page.waitForLoadState('networkidle')
    assert.equal(page.url(), env.server.url + '/')
    await context.close()
  })
})
