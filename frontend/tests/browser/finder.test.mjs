// The hymn finder on the built site: keyboard shortcuts and keypad, ranked search and
// highlighting, opening a hymn, the error flash, paging, the lyrics preview, the mode menu
// and the recent hymns.
import assert from 'node:assert/strict'
import { readFileSync, readdirSync } from 'node:fs'
import { describe, test } from 'node:test'
import { collectErrors, newLocalContext, setUp } from '../helpers/browser.mjs'

const DATA = new URL('../../data/hymns/', import.meta.url)
const HYMNS = readdirSync(DATA).map((f) => JSON.parse(readFileSync(new URL(f, DATA), 'utf8'))).sort((a, b) => a.number - b.number)
const byNumber = (n) => HYMNS.find((h) => h.number === n)

const env = setUp()

async function openFinder({ viewport = { width: 1280, height: 900 }, init } = {}) {
  const context = await newLocalContext(env.browser, { viewport })
  if (init) await context.addInitScript(init)
  const page = await context.newPage()
  const errors = collectErrors(page)
  await page.goto(env.server.url + '/online')
  await page.getByTestId('search-hymn').waitFor()
  await page.waitForFunction(() => document.querySelector('[data-testid=result-count]')?.textContent.includes('613'))
  return { context, page, errors }
}

const display = (page) => page.getByTestId('keypad-display').textContent().then((t) => t.trim())
const input = (page) => page.locator('#searchHymn')
const cardNumbers = (page) => page.getByTestId('hymn-card').evaluateAll((els) => els.map((e) => Number(e.dataset.number)))
const settled = (page) => page.waitForFunction(() => !document.querySelector('[data-testid=searching]'))

describe('keyboard and keypad', () => {
  test('typing 4 5 6 7 with no focus leaves "456"; Backspace and Escape', async () => {
    const { context, page, errors } = await openFinder()
    for (const key of ['4', '5', '6', '7']) await page.keyboard.press(key)
    assert.equal(await display(page), '456')
    assert.equal(await input(page).inputValue(), '456')
    const expected = byNumber(456)
    assert.equal((await page.getByTestId('keypad-status').textContent()).trim(), expected.title)
    await page.keyboard.press('Backspace')
    assert.equal(await input(page).inputValue(), '45')
    await page.keyboard.press('Escape')
    assert.equal(await input(page).inputValue(), '')
    assert.equal(await display(page), '···')
    assert.equal((await page.getByTestId('keypad-status').textContent()).trim(), 'Escribe el número del himno')
    assert.deepEqual(errors, [])
    await context.close()
  })

  test('a digit replaces a word query; the keypad keeps the digits and appends', async () => {
    const { context, page } = await openFinder()
    await input(page).fill('gracia')
    await page.locator('body').click({ position: { x: 5, y: 5 } })
    await page.keyboard.press('3')
    assert.equal(await input(page).inputValue(), '3')

    await input(page).fill('gracia 4')
    await page.locator('[data-key="5"]').click()
    assert.equal(await input(page).inputValue(), '45')
    await page.locator('[data-key="borrar"]').click()
    assert.equal(await input(page).inputValue(), '4')

    await input(page).fill('gracia 4')
    await page.locator('body').click({ position: { x: 5, y: 5 } })
    await page.keyboard.press('5')
    assert.equal(await input(page).inputValue(), '5')
    await context.close()
  })

  test('keys with a modifier, inside the search box or with a dialog open change nothing', async () => {
    const { context, page } = await openFinder()
    await page.keyboard.press('Control+4')
    assert.equal(await input(page).inputValue(), '')
    await input(page).focus()
    await page.keyboard.press('Escape')
    await page.keyboard.type('7')
    assert.equal(await input(page).inputValue(), '7')
    await page.locator('body').click({ position: { x: 5, y: 5 } })
    await page.getByTestId('hymn-card-preview').first().click()
    await page.getByRole('dialog').waitFor()
    await page.keyboard.press('8')
    assert.equal(await input(page).inputValue(), '7')
    await context.close()
  })

  test('a fourth digit is ignored; the keypad shows a missing hymn in red and "Abrir" is inert', async () => {
    const { context, page } = await openFinder()
    for (const key of ['9', '9', '9', '1']) await page.locator(`[data-key="${key}"]`).click()
    assert.equal(await input(page).inputValue(), '999')
    assert.equal((await page.getByTestId('keypad-status').textContent()).trim(), 'No existe el himno 999')
    const abrir = page.locator('[data-key="abrir"]')
    assert.equal(await abrir.getAttribute('aria-disabled'), 'true')
    await abrir.click({ force: true })
    await page.waitForTimeout(300)
    assert.equal(new URL(page.url()).pathname, '/online')
    await context.close()
  })

  test('keys pressed with the mouse keep no focus: "2", "5", Enter opens hymn 25; Tab and Enter press a key', async () => {
    const { context, page } = await openFinder()
    for (const key of ['2', '5', '9', 'borrar']) await page.locator(`[data-key="${key}"]`).click()
    assert.equal(await input(page).inputValue(), '25')
    assert.equal(await page.evaluate(() => document.activeElement?.closest('[data-testid=numeric-keypad]') != null), false)
    await page.keyboard.press('Enter')
    await page.waitForURL(/\/online\/25$/)
    await page.goBack()
    await page.getByTestId('search-hymn').waitFor()

    // From the keyboard a key takes the focus as any button does, and Enter presses it.
    await page.locator('[data-key="7"]').focus()
    await page.keyboard.press('Enter')
    await page.keyboard.press('Enter')
    assert.equal(await input(page).inputValue(), '77')
    assert.equal(new URL(page.url()).pathname, '/online')
    await context.close()
  })

  test('"999" + Enter flashes the keypad for 700 ms and stays on the page', async () => {
    const { context, page } = await openFinder()
    for (const key of ['9', '9', '9']) await page.keyboard.press(key)
    await page.keyboard.press('Enter')
    await page.waitForFunction(() => document.querySelector('[data-testid=numeric-keypad]').dataset.error === 'true')
    const started = Date.now()
    await page.waitForFunction(() => document.querySelector('[data-testid=numeric-keypad]').dataset.error === 'false')
    const lasted = Date.now() - started
    assert.ok(lasted > 400 && lasted < 1500, `flash lasted ${lasted} ms`)
    assert.equal(new URL(page.url()).pathname, '/online')
    assert.equal(await input(page).inputValue(), '999')
    await context.close()
  })

  test('Enter on a number opens its presenter; "Abrir" and Enter in the box do too', async () => {
    const { context, page } = await openFinder()
    await page.keyboard.press('2')
    await page.keyboard.press('5')
    await page.keyboard.press('Enter')
    await page.waitForURL(/\/online\/25$/)
    await page.goBack()
    await page.getByTestId('search-hymn').waitFor()
    assert.equal(await input(page).inputValue(), '', 'the finder starts afresh')

    await page.locator('[data-key="7"]').click()
    await page.locator('[data-key="abrir"]').click()
    await page.waitForURL(/\/online\/7$/)
    await page.goBack()
    await page.getByTestId('search-hymn').waitFor()

    // Words: Enter at once (before the 500 ms filter run) opens the best match.
    const target = byNumber(45)
    await input(page).fill(target.title)
    await input(page).press('Enter')
    await page.waitForURL(new RegExp(`/online/${45}$`))
    await context.close()
  })
})

describe('search', () => {
  test('a number lists its hymns in order; words rank and highlight', async () => {
    const { context, page } = await openFinder()
    await input(page).fill('12')
    await settled(page)
    const numbers = await cardNumbers(page)
    assert.deepEqual(numbers.slice(0, 11).sort((a, b) => a - b), [12, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129])
    assert.equal((await page.getByTestId('result-count').textContent()).trim(), 'Encontramos 11 himnos')

    const hymn = byNumber(45)
    await input(page).fill(hymn.title.toUpperCase())
    await settled(page)
    const first = page.getByTestId('hymn-card').first()
    assert.equal(await first.getAttribute('data-number'), '45')
    const marks = await first.getByTestId('hymn-card-title').locator('mark').allTextContents()
    assert.ok(marks.length > 0, 'title words are marked')
    for (const m of marks) assert.ok(hymn.title.includes(m), `${m} is shown text of the title`)
    await context.close()
  })

  test('one result is "himno"; none shows the no-match text; the list end counts', async () => {
    const { context, page } = await openFinder()
    await input(page).fill('123')
    await settled(page)
    assert.equal((await page.getByTestId('result-count').textContent()).trim(), 'Encontramos 1 himno')
    assert.equal((await page.getByTestId('list-end').textContent()).trim(), 'Fin de la lista · 1 himnos')
    await input(page).fill('zzqx (')
    await settled(page)
    assert.equal((await page.getByTestId('result-count').textContent()).trim(), 'Encontramos 0 himnos')
    assert.equal((await page.getByTestId('no-match').textContent()).trim(),
      'No hay himnos que coincidan con "zzqx (". Prueba con otra palabra o con el número.')
    await page.keyboard.press('Enter')
    await page.waitForFunction(() => document.querySelector('[data-testid=numeric-keypad]').dataset.error === 'true')
    await context.close()
  })

  test('paging grows the list by 20 as its end comes near', async () => {
    const { context, page, errors } = await openFinder()
    assert.equal(await page.getByTestId('hymn-card').count(), 20)
    assert.match(await page.getByTestId('result-header').textContent(), /Sigue bajando para ver más\.\.\./)
    // Below the fold the end-of-list spinner stands still; it turns once it comes near.
    const spinning = () => page.getByTestId('list-end-spinner').evaluate((el) => getComputedStyle(el).animationName !== 'none')
    assert.equal(await spinning(), false)
    await page.getByTestId('list-end').scrollIntoViewIfNeeded()
    await page.waitForFunction(() => document.querySelectorAll('[data-testid=hymn-card]').length >= 40)
    const count = await page.getByTestId('hymn-card').count()
    assert.ok(count >= 40 && count % 20 === 0, `${count} cards`)
    assert.deepEqual(errors, [])
    await context.close()
  })

  test('an end-of-list report taken before the catalogue arrived does not grow the list', async () => {
    // The finder is drawn empty while the catalogue is on its way; the observer's first
    // report (the end in reach) is handed over only once the cards are there, as a busy
    // page may do.
    const init = () => {
      const Native = window.IntersectionObserver
      window.IntersectionObserver = class extends Native {
        constructor(callback, options) {
          const late = (entries, observer) => document.querySelector('[data-testid=hymn-card]')
            ? callback(entries, observer)
            : setTimeout(() => late(entries, observer), 20)
          super(late, options)
        }
      }
    }
    const context = await newLocalContext(env.browser, { viewport: { width: 1280, height: 900 } })
    await context.addInitScript(init)
    await context.route('**/data/himnos.json', async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 1000))
      await route.continue()
    })
    const page = await context.newPage()
    await page.goto(env.server.url + '/online')
    await page.waitForFunction(() => document.querySelector('[data-testid=result-count]')?.textContent.includes('613'))
    await page.waitForTimeout(500)
    assert.equal(await page.getByTestId('hymn-card').count(), 20)
    await context.close()
  })

  test('the lyrics preview is named after its hymn, closes by its close button, Escape and outside click, and plays', async () => {
    const { context, page } = await openFinder()
    const hymn = byNumber(1)
    const button = page.getByRole('button', { name: `Ver letra de ${hymn.title}` })
    await button.click()
    const dialog = page.getByRole('dialog')
    await dialog.waitFor()
    assert.equal(await page.getByRole('dialog', { name: `Himno ${hymn.number}: ${hymn.title}`, exact: true }).count(), 1)
    assert.equal((await dialog.getByTestId('lyrics-preview-number').innerText()).trim(), String(hymn.number))
    assert.equal((await dialog.getByTestId('lyrics-preview-title').innerText()).trim(), hymn.title)
    const firstLine = hymn.verses[0].contents[0].content.split(/\r?\n/)[0]
    assert.ok((await page.getByTestId('lyrics-preview').textContent()).includes(firstLine))
    // The kit's close button in the corner, besides "Cerrar" in the footer.
    const closers = dialog.getByRole('button', { name: 'Cerrar' })
    assert.equal(await closers.count(), 2)
    await closers.first().click()
    await dialog.waitFor({ state: 'detached' })
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label')?.startsWith('Ver letra de'))

    await button.click()
    await dialog.waitFor()
    await page.keyboard.press('Escape')
    await dialog.waitFor({ state: 'detached' })

    await button.click()
    await dialog.waitFor()
    await page.mouse.click(5, 450)
    await dialog.waitFor({ state: 'detached' })

    await button.click()
    await dialog.getByRole('link', { name: 'Reproducir' }).click()
    await page.waitForURL(/\/online\/1$/)
    assert.equal(await page.getByRole('dialog').count(), 0)
    await context.close()
  })

  // The second card's preview button, reached with the mouse, or straight from the third
  // card's link with Shift+Tab (the button is the first thing of its card to get focus).
  for (const [how, reach] of [
    ['the mouse', (page) => page.getByTestId('hymn-card-preview').nth(1).hover()],
    ['the keyboard', async (page) => {
      await page.getByTestId('hymn-card').nth(2).getByRole('link').first().focus()
      await page.keyboard.press('Shift+Tab')
    }],
  ]) {
    test(`the preview button's tooltip shows when reached with ${how}; focus stays on the button`, async () => {
      const { context, page, errors } = await openFinder()
      const hymn = byNumber(2)
      await reach(page)
      const tooltip = page.getByRole('tooltip')
      await tooltip.waitFor()
      assert.equal((await tooltip.textContent()).trim(), 'Ver letra del himno')
      if (how === 'the keyboard') {
        assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), `Ver letra de ${hymn.title}`)
        await page.keyboard.press('Enter')
        await page.getByRole('dialog', { name: `Himno 2: ${hymn.title}`, exact: true }).waitFor()
      }
      assert.deepEqual(errors, [])
      await context.close()
    })
  }

  test('below 768 px the keypad hides and a quick-open button opens the typed number', async () => {
    const { context, page } = await openFinder({ viewport: { width: 420, height: 800 } })
    assert.equal(await page.getByTestId('numeric-keypad').isVisible(), false)
    await page.keyboard.press('7')
    const quick = page.getByTestId('quick-open')
    assert.match(await quick.textContent(), new RegExp(`Himno 7\\s*${byNumber(7).title}`))
    await quick.click()
    await page.waitForURL(/\/online\/7$/)
    await context.close()
  })
})

describe('mode menu and recent hymns', () => {
  test('choosing a listening mode stores it', async () => {
    const { context, page } = await openFinder()
    const trigger = page.getByRole('button', { name: 'Modo de audio: Cantado' })
    await trigger.click()
    await page.getByRole('menuitemcheckbox', { name: 'Instrumental' }).click()
    await page.getByRole('button', { name: 'Modo de audio: Instrumental' }).waitFor()
    assert.equal(await page.evaluate(() => localStorage.getItem('cantorio-modo')), 'instrumental')
    await context.close()
  })

  test('recent hymns show the three newest; "Limpiar historial" empties them', async () => {
    const now = Date.now()
    const entries = [5, 7, 9, 11].map((n, i) => ({ id: n, number: n, title: byNumber(n).title, playedAt: now - i * 60000 }))
    const { context, page } = await openFinder({
      init: `localStorage.setItem('cantorio_recent_hymns_v1', ${JSON.stringify(JSON.stringify(entries))})`,
    })
    const section = page.getByTestId('recent-hymns')
    await section.waitFor()
    assert.equal(await section.locator('a').count(), 3)
    await page.getByRole('button', { name: 'Ver todos (4)' }).click()
    await page.getByRole('button', { name: 'Limpiar historial' }).click()
    await page.getByText('Aún no has reproducido himnos.').waitFor()
    await page.getByRole('button', { name: 'Cerrar' }).last().click()
    await section.waitFor({ state: 'detached' })
    assert.equal(await page.evaluate(() => localStorage.getItem('cantorio_recent_hymns_v1')), '[]')
    await context.close()
  })
})
