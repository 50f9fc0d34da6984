// The order of service on the built site: preparing it by number and by words, the stanzas,
// modes and notes; reordering by dragging and by the keyboard; keeping it across a reload;
// the file downloaded and opened again (a hostile one refused); the short link (hostile
// ones refused); and the printed sheet.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { describe, test } from 'node:test'
import { chooseInFeatureMenu, collectErrors, newLocalContext, readHymn, setUp } from '../helpers/browser.mjs'
import { readPdf } from '../helpers/pdf.mjs'
import { SHEET, sheetLines, stanzaWords } from '../helpers/service-sheet.mjs'

const env = setUp()

const H1 = readHymn(1) // five stanzas, no refrain
const H2 = readHymn(2) // a refrain and three stanzas
const H6 = readHymn(6) // refrain only

async function openService({ context, hash = '' } = {}) {
  context ??= await newLocalContext(env.browser, { viewport: { width: 1400, height: 900 } })
  const page = await context.newPage()
  const errors = collectErrors(page)
  await page.goto(`${env.server.url}/culto${hash}`)
  await page.getByTestId('service-page').waitFor()
  // The hymnal has arrived once the keypad knows hymn 1.
  return { context, page, errors }
}

const numbers = (page) => page.getByTestId('service-item').evaluateAll((els) => els.map((e) => Number(e.dataset.number)))
const text = async (locator) => (await locator.textContent()).replace(/\s+/g, ' ').trim()

async function addByKeypad(page, number) {
  for (const d of String(number)) await page.locator(`[data-testid=add-hymns] [data-key="${d}"]`).click()
  await page.getByTestId('keypad-status').filter({ hasText: readHymn(number).title }).waitFor()
  await page.locator('[data-testid=add-hymns] [data-key=abrir]').click()
  await page.locator(`[data-testid=service-item][data-number="${number}"]`).last().waitFor()
}

/** A service of hymns 1, 2 and 6 with a title, a date, stanzas, a mode and a note. */
async function prepare(page) {
  await page.getByTestId('service-title').fill(SHEET.title)
  await page.getByTestId('service-date').fill(SHEET.date)
  await addByKeypad(page, 1)
  await addByKeypad(page, 2)
  await addByKeypad(page, 6)
  const two = page.locator('[data-testid=service-item][data-number="2"]')
  await two.getByLabel('Estrofa 2').uncheck()
  await two.getByTestId('item-mode').selectOption('instrumental')
  await two.getByTestId('item-note').fill(SHEET.note)
}

describe('preparing', () => {
  test('by number and by words; stanzas, refrain, mode and note; all kept across a reload', async () => {
    const { context, page, errors } = await openService()
    assert.equal(await text(page.getByTestId('service-empty')), 'Todavía no hay himnos en este culto. Agréguelos por número o por palabras.')
    await prepare(page)

    // By words: the finder's ranking puts the hymn whose title is the phrase first.
    await page.locator('#service-search').fill(H1.title.toUpperCase())
    const first = page.getByTestId('service-match').first()
    await first.waitFor()
    assert.equal(Number(await first.getAttribute('data-number')), 1)
    await page.locator('#service-search').press('Enter')
    await page.waitForFunction(() => document.querySelectorAll('[data-testid=service-item]').length === 4)
    assert.deepEqual(await numbers(page), [1, 2, 6, 1])

    const one = page.getByTestId('service-item').first()
    assert.equal(await text(one.getByTestId('item-title')), `· ${H1.title}`)
    assert.equal(await text(one.getByTestId('item-summary')), 'Todas las estrofas')
    const two = page.locator('[data-testid=service-item][data-number="2"]')
    assert.equal(await text(two.getByTestId('item-summary')), 'Estrofas 1 y 3')
    assert.equal(await text(two.getByTestId('refrain-note')), 'El coro se canta después de cada estrofa elegida, como lo trae el himno.')
    const six = page.locator('[data-testid=service-item][data-number="6"]')
    assert.equal(await text(six.getByTestId('refrain-only')), 'Este himno es solo coro: se canta completo, no hay estrofas que elegir.')
    assert.equal(await six.getByRole('checkbox').count(), 0)
    // Hymn 1 has no refrain: no word about one.
    assert.equal(await one.getByTestId('refrain-note').count(), 0)
    // The last chosen stanza cannot be unticked.
    await two.getByLabel('Estrofa 1').uncheck()
    assert.equal(await text(two.getByTestId('item-summary')), 'Estrofa 3')
    assert.equal(await two.getByLabel('Estrofa 3').isChecked(), true)
    assert.equal(await two.getByLabel('Estrofa 3').isDisabled(), true)
    await two.getByLabel('Estrofa 1').check()

    await page.reload()
    await page.getByTestId('service-item').nth(3).waitFor()
    assert.equal(await page.getByTestId('service-title').inputValue(), 'Culto del domingo')
    assert.equal(await page.getByTestId('service-date').inputValue(), '2026-12-20')
    assert.deepEqual(await numbers(page), [1, 2, 6, 1])
    const kept = page.locator('[data-testid=service-item][data-number="2"]')
    assert.equal(await text(kept.getByTestId('item-summary')), 'Estrofas 1 y 3')
    assert.equal(await kept.getByTestId('item-mode').inputValue(), 'instrumental')
    assert.equal(await kept.getByTestId('item-note').inputValue(), 'Solo piano')
    assert.equal(await page.getByTestId('service-present').getAttribute('href'), `/culto/presentar?culto=${await page.evaluate(() => localStorage.getItem('cantorio-culto-actual'))}`)
    assert.deepEqual(errors, [])
    await context.close()
  })

  test('several services: a new one, a copy, delete with undo; the last one opened comes back', async () => {
    const { context, page } = await openService()
    await page.getByTestId('service-title').fill('Domingo')
    await addByKeypad(page, 2)
    await page.getByTestId('service-duplicate').click()
    assert.equal(await page.getByTestId('service-title').inputValue(), 'Domingo (copia)')
    assert.deepEqual(await numbers(page), [2])
    await page.getByTestId('service-new').click()
    await page.getByTestId('service-title').fill('Miércoles')
    assert.deepEqual(await page.getByTestId('shelf-service').locator('span:first-child').allTextContents(), ['Domingo', 'Domingo (copia)', 'Miércoles'])

    await page.getByTestId('shelf-service').first().click()
    assert.equal(await page.getByTestId('service-title').inputValue(), 'Domingo')
    await page.getByTestId('service-delete').click()
    assert.equal(await text(page.getByTestId('service-removed')), 'Se eliminó «Domingo». Deshacer')
    assert.equal(await page.getByTestId('service-title').inputValue(), 'Domingo (copia)')
    await page.getByTestId('service-undo').click()
    assert.equal(await page.getByTestId('service-title').inputValue(), 'Domingo')
    assert.equal(await page.getByTestId('shelf-service').count(), 3)

    await page.getByTestId('shelf-service').nth(2).click()
    await page.reload()
    await page.getByTestId('service-title').waitFor()
    assert.equal(await page.getByTestId('service-title').inputValue(), 'Miércoles')
    await context.close()
  })
})

describe('reordering', () => {
  test('by dragging a handle and by Alt+arrows, the focus following and the move announced', async () => {
    const { context, page } = await openService()
    for (const n of [1, 2, 6]) await addByKeypad(page, n)

    await page.getByTestId('drag-handle').nth(2).dragTo(page.getByTestId('service-item').first())
    assert.deepEqual(await numbers(page), [6, 1, 2])
    assert.equal(await text(page.getByTestId('service-announcement')), `Himno 6, ${H6.title}, movido a la posición 1 de 3.`)

    const down = page.getByRole('button', { name: 'Bajar himno 6' })
    await down.focus()
    await page.keyboard.press('Alt+ArrowDown')
    assert.deepEqual(await numbers(page), [1, 6, 2])
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Bajar himno 6')
    assert.equal(await text(page.getByTestId('service-announcement')), `Himno 6, ${H6.title}, movido a la posición 2 de 3.`)
    await page.keyboard.press('Alt+ArrowDown')
    await page.keyboard.press('Alt+ArrowDown') // already last: nothing moves
    assert.deepEqual(await numbers(page), [1, 2, 6])
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Bajar himno 6')

    // From inside the note field too, and with the buttons.
    await page.locator('[data-testid=service-item][data-number="2"]').getByTestId('item-note').focus()
    await page.keyboard.press('Alt+ArrowUp')
    assert.deepEqual(await numbers(page), [2, 1, 6])
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'item-note')
    await page.getByRole('button', { name: 'Subir himno 6' }).click()
    assert.deepEqual(await numbers(page), [2, 6, 1])
    await page.reload()
    await page.getByTestId('service-item').nth(2).waitFor()
    assert.deepEqual(await numbers(page), [2, 6, 1])
    await context.close()
  })
})

describe('the file', () => {
  test('downloaded, then opened again as a new service; hostile files refused, nothing lost', async () => {
    const { context, page, errors } = await openService()
    await prepare(page)
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByTestId('service-download').click()])
    assert.equal(download.suggestedFilename(), 'culto-2026-12-20.json')
    const body = readFileSync(await download.path(), 'utf8')
    const doc = JSON.parse(body)
    assert.equal(doc.format, 'cantorio-culto')
    assert.deepEqual(doc.items.map((i) => [i.number, i.mode, i.stanzas, i.note]), [[1, 'cantado', null, ''], [2, 'instrumental', [1, 3], 'Solo piano'], [6, 'cantado', null, '']])

    const input = page.getByTestId('service-file-input')
    const status = page.getByTestId('share-status')
    const hostile = [
      ['otro.json', JSON.stringify({ hymns: [] }), 'Este archivo no es un orden del culto del Cantorio.'],
      ['malo.json', JSON.stringify({ ...doc, items: [{ number: 999 }] }), 'El himno 999 no existe en el himnario.'],
      ['estrofa.json', JSON.stringify({ ...doc, items: [{ number: 2, stanzas: [7] }] }), 'El himno 2 no tiene la estrofa 7.'],
      ['proto.json', body.replace('{', '{"__proto__":{"x":1},'), 'El archivo contiene un campo no permitido («__proto__»).'],
      ['hondo.json', '['.repeat(5000) + ']'.repeat(5000), 'El archivo está anidado demasiado hondo para ser un orden del culto.'],
      ['grande.json', JSON.stringify({ ...doc, title: 'x'.repeat(2_000_000) }), 'El archivo es demasiado grande para ser un orden del culto.'],
      ['foto.json', Buffer.from([0xff, 0xd8, 0xff, 0xe0]), 'Este archivo no es un orden del culto del Cantorio (no es JSON válido).'],
    ]
    for (const [name, content, message] of hostile) {
      await input.setInputFiles({ name, mimeType: 'application/json', buffer: Buffer.from(content) })
      await status.filter({ hasText: name }).waitFor()
      assert.equal(await text(status), `No se pudo abrir «${name}»: ${message} Sus cultos no cambiaron.`)
      assert.equal(await page.getByTestId('shelf-service').count(), 1)
      assert.deepEqual(await numbers(page), [1, 2, 6])
    }

    await input.setInputFiles({ name: 'culto-2026-12-20.json', mimeType: 'application/json', buffer: Buffer.from(body) })
    await status.filter({ hasText: 'culto nuevo' }).waitFor()
    assert.equal(await text(status), 'Se abrió «Culto del domingo» como culto nuevo.')
    assert.equal(await page.getByTestId('shelf-service').count(), 2)
    assert.deepEqual(await numbers(page), [1, 2, 6])
    assert.equal(await text(page.locator('[data-testid=service-item][data-number="2"]').getByTestId('item-summary')), 'Estrofas 1 y 3')
    assert.deepEqual(errors, [])
    await context.close()
  })
})

describe('the short link', () => {
  test('copied here, opened in another browser: shown, then kept beside what was there', async () => {
    const { context, page } = await openService()
    await context.grantPermissions(['clipboard-read', 'clipboard-write'])
    await prepare(page)
    await page.getByTestId('service-copy-link').click()
    assert.equal(await text(page.getByTestId('share-status')), 'Enlace copiado. Quien lo abra verá este orden del culto y podrá guardarlo.')
    const link = await page.getByTestId('service-link').inputValue()
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), link)
    assert.match(link, /\/culto#importar=[A-Za-z0-9_-]+$/)
    assert.ok(link.length < 200, link)
    const hash = link.slice(link.indexOf('#'))

    // Another browser with a service of its own.
    const other = await newLocalContext(env.browser, { viewport: { width: 1400, height: 900 } })
    const mine = await openService({ context: other })
    await mine.page.getByTestId('service-title').fill('El mío')
    await addByKeypad(mine.page, 6)
    await mine.page.goto(`${env.server.url}/culto${hash}`)
    const received = mine.page.getByTestId('service-received')
    await received.waitFor()
    assert.equal(await text(mine.page.getByTestId('received-title')), 'Culto del domingo')
    assert.deepEqual(await mine.page.getByTestId('received-item').evaluateAll((els) => els.map((e) => e.textContent.replace(/\s+/g, ' ').trim())), [
      `1 ${H1.title} — Todas las estrofas`,
      // Its listening mode, as the sheet prints it.
      `2 ${H2.title} — Estrofas 1 y 3 · Instrumental (Solo piano)`,
      `6 ${H6.title} — Solo coro`,
    ])
    // Nothing changed until the person keeps it.
    assert.equal(await mine.page.getByTestId('service-title').inputValue(), 'El mío')
    await mine.page.getByTestId('received-keep').click()
    assert.equal(await mine.page.getByTestId('service-title').inputValue(), 'Culto del domingo')
    assert.deepEqual(await numbers(mine.page), [1, 2, 6])
    assert.equal(await mine.page.getByTestId('shelf-service').count(), 2)
    assert.equal(await mine.page.evaluate(() => location.hash), '')

    // Pasted into the program's own field, the same link opens the same way.
    await mine.page.getByTestId('service-paste-link').fill(link)
    await mine.page.getByRole('button', { name: 'Abrir enlace' }).click()
    await received.waitFor()
    await mine.page.getByTestId('received-discard').click()
    assert.equal(await mine.page.getByTestId('shelf-service').count(), 2)
    await other.close()
    await context.close()
  })

  test('hostile links are refused with their message; the kept service stays', async () => {
    const { context, page } = await openService()
    await page.getByTestId('service-title').fill('El mío')
    await addByKeypad(page, 2)
    const code = (value) => Buffer.from(JSON.stringify(value)).toString('base64url')
    const cases = [
      [code([1, 'x', '', [999]]), 'El himno 999 no existe en el himnario.'],
      [code([1, 'x', '', [2, '17']]), 'El himno 2 no tiene la estrofa 7.'],
      ['%%%<script>', 'El enlace está dañado: no es un orden del culto.'],
      [code({ __proto__: null, constructor: 1 }), 'El enlace está dañado: no es un orden del culto.'],
      ['A'.repeat(9000), 'El enlace es demasiado largo para ser un orden del culto.'],
      ['', 'El enlace no trae ningún orden del culto.'],
    ]
    for (const [value, message] of cases) {
      await page.goto(`${env.server.url}/culto#importar=${value}`)
      await page.getByTestId('link-error').waitFor()
      assert.equal(await text(page.getByTestId('link-error')), `No se pudo abrir el enlace: ${message} Sus cultos no cambiaron.`)
      assert.equal(await page.getByTestId('service-received').count(), 0)
      assert.equal(await page.getByTestId('shelf-service').count(), 1)
      assert.equal(await page.getByTestId('service-title').inputValue(), 'El mío')
      assert.deepEqual(await numbers(page), [2])
    }
    await context.close()
  })
})

describe('printing', () => {
  test('one sheet of numbers, titles, stanzas and notes; the full text on request', async () => {
    const { context, page } = await openService()
    await prepare(page)
    const sheet = page.getByTestId('print-sheet')
    assert.equal(await sheet.isVisible(), false)
    await page.emulateMedia({ media: 'print' })
    assert.equal(await sheet.isVisible(), true)
    assert.equal(await page.getByTestId('service-page').isVisible(), false)
    assert.match(await text(sheet.locator('h1')), /^Culto del domingo$/)
    assert.equal(await text(sheet.locator('header p')), 'domingo, 20 de diciembre de 2026')
    assert.deepEqual(await sheet.getByTestId('print-row').evaluateAll((els) => els.map((e) => e.innerText.replace(/\s+/g, ' ').trim())), [
      `1. 1 ${H1.title} Todas las estrofas`,
      `2. 2 ${H2.title} Estrofas 1 y 3 · Instrumental Solo piano`,
      `3. 6 ${H6.title} Solo coro`,
    ])
    assert.equal(await sheet.getByTestId('print-verses').count(), 0)
    // One sheet: the list fits an A4 page's height at 96 dpi less its margins.
    assert.ok((await sheet.boundingBox()).height < 1000)

    await page.emulateMedia({ media: 'screen' })
    await page.getByTestId('print-full-text').check()
    await page.emulateMedia({ media: 'print' })
    const verses = sheet.locator('[data-testid=print-row]').nth(1).getByTestId('print-verses')
    const labels = await verses.locator('.print-verse-label').allTextContents()
    assert.deepEqual(labels, ['1', 'Coro', '3'])
    const stanza3 = H2.verses.find((v) => v.number === 3).contents.map((c) => c.content).join(' ')
    assert.ok((await text(verses)).includes(stanza3.replace(/\s+/g, ' ')))
    const size = await verses.evaluate((el) => parseFloat(getComputedStyle(el).fontSize))
    assert.ok(size >= 24, `large print, got ${size}px`)
    await context.close()
  })
})

describe('printed to PDF', () => {
  test('the sheet on one A4 page, read back; the full text holds the sung stanzas only', async () => {
    const { context, page } = await openService()
    await prepare(page)
    const sheet = readPdf(await page.pdf({ format: 'A4' }))
    assert.equal(sheet.pages.length, 1, sheet.pages.join('\n--- next page ---\n'))
    for (const line of sheetLines()) assert.ok(sheet.text.includes(line), `"${line}" in ${sheet.text}`)
    assert.equal(sheet.text.includes('Compartir e imprimir'), false, 'the page\'s own controls are not printed')

    await page.getByTestId('print-full-text').check()
    const full = readPdf(await page.pdf({ format: 'A4' }))
    for (const [number, n] of [[1, 1], [1, 5], [2, 1], [2, 0], [2, 3], [6, 0]]) {
      assert.ok(full.text.includes(stanzaWords(number, n)), `hymn ${number}, stanza ${n}`)
    }
    assert.equal(full.text.includes(stanzaWords(2, 2)), false, 'hymn 2\'s stanza 2 is not sung')
    await context.close()
  })
})

describe('the way in', () => {
  test('"Orden del culto" in the menu of the finder and of the presenter leads to the page', async () => {
    const context = await newLocalContext(env.browser, { viewport: { width: 1400, height: 900 } })
    const page = await context.newPage()
    await page.goto(`${env.server.url}/online`)
    await chooseInFeatureMenu(page, 'Orden del culto', page.getByTestId('input-search'))
    await page.getByTestId('service-page').waitFor()
    assert.equal(await page.title(), 'Orden del culto | Cantorio Velmarista PC')
    assert.equal(new URL(page.url()).pathname, '/culto')
    await page.goto(`${env.server.url}/online/1`)
    await chooseInFeatureMenu(page, 'Orden del culto')
    await page.getByTestId('service-page').waitFor()
    assert.equal(new URL(page.url()).pathname, '/culto')
    await context.close()
  })
})

describe('the keyboard', () => {
  test('a date picked from the calendar gives the keyboard back: the number typed next is the keypad\'s; a date typed stays typed', async () => {
    const { context, page, errors } = await openService()
    const date = page.getByTestId('service-date')
    await page.getByTestId('keypad-status').filter({ hasText: 'Escribe' }).waitFor()
    // The calendar: the field has the focus, the value comes with no key pressed in it.
    await date.click({ position: { x: 12, y: 12 } })
    await page.evaluate(() => {
      const field = document.querySelector('[data-testid=service-date]')
      field.value = '2026-12-20'
      field.dispatchEvent(new Event('input', { bubbles: true }))
      field.dispatchEvent(new Event('change', { bubbles: true }))
    })
    await page.keyboard.type('25')
    assert.equal(await date.inputValue(), '2026-12-20')
    assert.equal((await page.getByTestId('keypad-display').textContent()).trim(), '25')
    await page.getByTestId('keypad-status').filter({ hasText: readHymn(25).title }).waitFor()
    await page.keyboard.press('Enter')
    await page.locator('[data-testid=service-item][data-number="25"]').waitFor()
    assert.equal((await page.getByTestId('keypad-display').textContent()).trim(), '···')

    // Typed in the field, digit by digit, the date is the field's.
    await date.click({ position: { x: 12, y: 12 } })
    await page.keyboard.type('12122027') // the same in either order of day and month
    assert.equal(await date.inputValue(), '2027-12-12')
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'service-date')
    assert.equal((await page.getByTestId('keypad-display').textContent()).trim(), '···')
    assert.deepEqual(errors, [])
    await context.close()
  })
})

describe('trying the clicker', () => {
  test('its dialog shows what each key does, and typing in the form is the form\'s again once it closes', async () => {
    const { context, page, errors } = await openService()
    await addByKeypad(page, 1)
    await page.getByTestId('btn-clicker-test').click()
    await page.getByTestId('clicker-test').waitFor()
    await page.keyboard.press('PageDown')
    await page.keyboard.press('F5')
    const shown = await text(page.getByTestId('clicker-test'))
    assert.match(shown, /Av Pág.*Avanza una pantalla/)
    assert.match(shown, /F5.*No hace nada: ni recarga ni sale del culto/)
    // Escape is a clicker key too, so the dialog closes by its own button.
    await page.keyboard.press('Escape')
    assert.equal(await page.getByTestId('clicker-test').isVisible(), true)
    await page.getByRole('dialog').getByRole('button', { name: /cerrar|close/i }).click()
    await page.getByTestId('clicker-test').waitFor({ state: 'detached' })
    const note = page.getByTestId('item-note').first()
    await note.fill('')
    await note.pressSequentially('dos palabras')
    assert.equal(await note.inputValue(), 'dos palabras')
    assert.deepEqual(errors, [])
    await context.close()
  })
})
