// The finder as an operator uses it with the mouse and the keyboard in turn, in the desktop
// program's own window size: whatever control the mouse clicked last, typed digits and
// Enter open the hymn (a control reached with Tab keeps its Enter), and at 1280×720 the
// whole keypad is on screen without scrolling.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { describe, test } from 'node:test'
import { collectErrors, newLocalContext, setUp } from '../helpers/browser.mjs'

const env = setUp()

const title = (n) => JSON.parse(readFileSync(new URL(`../../data/hymns/${n}.json`, import.meta.url), 'utf8').replace(/^\uFEFF/, '')).title
const RECENT = JSON.stringify([5, 7, 9, 11].map((n, i) => ({ id: n, number: n, title: title(n), playedAt: Date.now() - i * 60000 })))

async function openFinder(viewport = { width: 1280, height: 900 }) {
  const context = await newLocalContext(env.browser, { viewport })
  await context.addInitScript((recent) => localStorage.setItem('cantorio_recent_hymns_v1', recent), RECENT)
  const page = await context.newPage()
  const errors = collectErrors(page)
  await page.goto(env.server.url + '/online')
  await page.waitForFunction(() => document.querySelector('[data-testid=result-count]')?.textContent.includes('613'))
  await page.waitForFunction(() => window.useNuxtApp?.().isHydrating === false)
  return { context, page, errors }
}

const closeDialog = async (page, how) => {
  const dialog = page.getByRole('dialog')
  await dialog.waitFor()
  if (how === 'Escape') await page.keyboard.press('Escape')
  else await dialog.getByRole('button', { name: how }).last().click()
  await dialog.waitFor({ state: 'detached' })
}

// What the mouse did last before the digits were typed.
const CLICKS = [
  ['the colour-mode button', (page) => page.getByTestId('input-search').getByTestId('color-mode-toggle').click()],
  ['the colour-mode button twice', async (page) => {
    await page.getByTestId('input-search').getByTestId('color-mode-toggle').click()
    await page.getByTestId('input-search').getByTestId('color-mode-toggle').click()
  }],
  ['"Ver todos", closed with "Cerrar"', async (page) => {
    await page.getByRole('button', { name: 'Ver todos (4)' }).click()
    await closeDialog(page, 'Cerrar')
  }],
  ['"Ver todos", closed with Escape', async (page) => {
    await page.getByRole('button', { name: 'Ver todos (4)' }).click()
    await closeDialog(page, 'Escape')
  }],
  ['the listening-mode menu, choosing "Instrumental"', async (page) => {
    await page.getByTestId('mode-menu').click()
    await page.getByRole('menuitemcheckbox', { name: 'Instrumental' }).click()
    await page.getByRole('menu').waitFor({ state: 'detached' })
  }],
  ['the listening-mode menu, opened and closed', async (page) => {
    await page.getByTestId('mode-menu').click()
    await page.getByRole('menu').waitFor()
    await page.keyboard.press('Escape')
    await page.getByRole('menu').waitFor({ state: 'detached' })
  }],
  ['a card\'s "Ver letra", closed with "Cerrar"', async (page) => {
    await page.getByTestId('hymn-card-preview').nth(2).click()
    await closeDialog(page, 'Cerrar')
  }],
  ['a keypad key and "Limpiar"', async (page) => {
    await page.locator('[data-key="4"]').click()
    await page.getByRole('button', { name: 'Limpiar', exact: true }).click()
  }],
  ['the search box, then the page', async (page) => {
    await page.locator('#searchHymn').click()
    await page.locator('body').click({ position: { x: 5, y: 5 } })
  }],
]

describe('Enter after a mouse click', () => {
  for (const [what, click] of CLICKS) {
    test(`after ${what}, "2", "5" and Enter open hymn 25`, async () => {
      const { context, page } = await openFinder()
      await click(page)
      assert.equal(new URL(page.url()).pathname, '/online')
      await page.keyboard.press('2')
      await page.keyboard.press('5')
      assert.equal(await page.locator('#searchHymn').inputValue(), '25')
      await page.keyboard.press('Enter')
      await page.waitForURL(/\/online\/25$/, { timeout: 5000 })
      assert.equal(await page.getByRole('dialog').count(), 0)
      await context.close()
    })
  }

  test('a control reached with Tab after the digits keeps its Enter', async () => {
    const { context, page } = await openFinder()
    await page.keyboard.press('2')
    await page.keyboard.press('5')
    // From the search box, Tab reaches the clear button next to it.
    await page.locator('#searchHymn').focus()
    await page.keyboard.press('Tab')
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Limpiar búsqueda')
    await page.keyboard.press('Enter')
    await page.waitForFunction(() => document.querySelector('#searchHymn').value === '')
    assert.equal(new URL(page.url()).pathname, '/online')

    // Tab to "Ver todos", next after the bar's last control (the menu of our own features):
    // Enter opens the dialog, even with digits typed before.
    await page.keyboard.press('7')
    await page.getByTestId('door-menu').focus()
    await page.keyboard.press('Tab')
    assert.equal(await page.evaluate(() => document.activeElement?.textContent.trim()), 'Ver todos (4)')
    await page.keyboard.press('Enter')
    await page.getByRole('dialog').waitFor()
    assert.equal(new URL(page.url()).pathname, '/online')
    await context.close()
  })
})

// The desktop shell's bridge, played by the test, reporting a library `status`.
function shellBridge(status) {
  window.__DESKTOP_BRIDGE__ = {
    invoke: (cmd) => (cmd === 'get_audio_status' ? Promise.resolve(status) : new Promise(() => {})),
    listen: () => Promise.resolve(() => Promise.resolve()),
    open: () => Promise.resolve(null),
  }
}
const library = (over) => ({
  ready: false, cantadoCount: 0, instrumentalCount: 0, acapellaCount: 0, totalCount: 0, installedBytes: 0,
  targetDir: '/home/u/.local/share/com.vantroska.cantorio/cantorio', foundDownloadZip: null, ...over,
})
// The finder as the program shows it: without tracks (the full audio panel, with a pack
// found in Downloads), and with the library ready (one line); and as the website shows it.
const PANELS = [
  ['the program without tracks', library({ foundDownloadZip: '/home/u/Descargas/cantorio-audios.zip' })],
  ['the program with its library', library({ ready: true, cantadoCount: 613, instrumentalCount: 613, acapellaCount: 613, totalCount: 1839 })],
  ['the website', null],
]

describe('the desktop program\'s window size', () => {
  // The program opens a window of 1280×720 content (shell/manifest): the page's viewport.
  for (const viewport of [{ width: 1280, height: 720 }, { width: 1024, height: 640 }]) {
    for (const [where, status] of PANELS) {
      test(`${where} at ${viewport.width}×${viewport.height}: the whole keypad is on screen without scrolling`, async () => {
        const context = await newLocalContext(env.browser, { viewport })
        if (status) await context.addInitScript(shellBridge, status)
        const page = await context.newPage()
        await page.goto(env.server.url + '/online')
        await page.waitForFunction(() => document.querySelector('[data-testid=result-count]')?.textContent.includes('613'))
        if (status) await page.getByTestId(status.ready ? 'desktop-audio-ready' : 'desktop-audio-panel').waitFor()
        assert.equal(await page.evaluate(() => window.scrollY), 0)
        for (const key of ['borrar', '0', 'abrir', '7', '9']) {
          const box = await page.locator(`[data-key="${key}"]`).boundingBox()
          assert.ok(box && box.y >= 0 && box.y + box.height <= viewport.height, `key ${key} at ${JSON.stringify(box)}`)
          assert.ok(box.height >= 36, `key ${key} is ${box.height} px tall`)
        }
        // The texts of the last row stay whole inside their keys.
        for (const key of ['borrar', 'abrir']) {
          const fits = await page.locator(`[data-key="${key}"]`).evaluate((el) => el.scrollHeight <= el.clientHeight + 1)
          assert.ok(fits, `${key} fits its key`)
        }
        await context.close()
      })
    }
  }
})
