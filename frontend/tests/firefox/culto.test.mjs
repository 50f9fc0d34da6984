// The order of service in Firefox on the built site: built by number and by words, printed
// to PDF (the engine's own print, over WebDriver BiDi) and read back: one A4 page with the
// numbers, titles, stanzas, modes and notes, the full text with the sung stanzas only; and
// the shared link opened cold in another Firefox with a fresh profile, as its receiver does.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { byTestId, launchFirefox, openPage, setField, setUpFirefox, text, waitForText } from '../helpers/firefox.mjs'
import { readHymn } from '../helpers/browser.mjs'
import { readPdf } from '../helpers/pdf.mjs'
import { SHEET, sheetLines, stanzaWords } from '../helpers/service-sheet.mjs'

const env = setUpFirefox()

const item = (number) => `[data-testid=service-item][data-number="${number}"]`

async function addByKeypad(page, number) {
  for (const d of String(number)) await page.click(`[data-testid=add-hymns] [data-key="${d}"]`)
  await waitForText(page, byTestId('keypad-status'), new RegExp(readHymn(number).title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')))
  const before = await page.$$eval(item(number), (els) => els.length)
  await page.click('[data-testid=add-hymns] [data-key=abrir]')
  await page.waitForFunction((s, n) => document.querySelectorAll(s).length === n, {}, item(number), before + 1)
}

/** The sheet's service, made as a person makes it: hymn 1 by its title's words, 2 and 6 by number. */
async function prepare(page) {
  await page.type(byTestId('service-title'), SHEET.title)
  await setField(page, byTestId('service-date'), SHEET.date)
  await page.type('#service-search', readHymn(1).title.toUpperCase())
  await page.waitForFunction(() => document.querySelector('[data-testid=service-match]')?.dataset.number === '1', { timeout: 10_000 })
  await page.keyboard.press('Enter')
  await page.waitForSelector(item(1))
  await addByKeypad(page, 2)
  await addByKeypad(page, 6)
  await page.click(`${item(2)} [aria-label="Estrofa 2"]`)
  await waitForText(page, `${item(2)} [data-testid=item-summary]`, 'Estrofas 1 y 3')
  await page.select(`${item(2)} [data-testid=item-mode]`, 'instrumental')
  await page.type(`${item(2)} [data-testid=item-note]`, SHEET.note)
  await page.waitForFunction((n) => JSON.parse(localStorage.getItem('cantorio-cultos') ?? '[]')[0]?.items[1]?.note === n, {}, SHEET.note)
}

describe('/culto in Firefox', () => {
  test('printed to PDF: the sheet on one A4 page, read back; the full text holds the sung stanzas only', async () => {
    const { context, page, errors } = await openPage(env.browser, `${env.server.url}/culto`)
    await page.waitForSelector(byTestId('service-page'))
    await prepare(page)

    const sheet = readPdf(await page.pdf({ format: 'A4' }))
    assert.equal(sheet.pages.length, 1, sheet.pages.join('\n--- next page ---\n'))
    for (const line of sheetLines()) assert.ok(sheet.text.includes(line), `"${line}" in ${sheet.text}`)
    assert.equal(sheet.text.includes('Compartir e imprimir'), false, 'the page\'s own controls are not printed')

    await page.click(byTestId('print-full-text'))
    await page.waitForSelector(byTestId('print-verses'))
    const full = readPdf(await page.pdf({ format: 'A4' }))
    for (const [number, n] of [[1, 1], [1, 5], [2, 1], [2, 0], [2, 3], [6, 0]]) {
      assert.ok(full.text.includes(stanzaWords(number, n)), `hymn ${number}, stanza ${n}`)
    }
    assert.equal(full.text.includes(stanzaWords(2, 2)), false, 'hymn 2\'s stanza 2 is not sung')
    assert.deepEqual(errors, [])
    await context.close()
  })

  test('the shared link, opened cold in a fresh profile, shows the service received and keeps it', async () => {
    const { context, page } = await openPage(env.browser, `${env.server.url}/culto`)
    await page.waitForSelector(byTestId('service-page'))
    await prepare(page)
    await page.click(byTestId('service-copy-link'))
    const link = await (await page.waitForFunction(() => document.querySelector('[data-testid=service-link]')?.value)).jsonValue()
    assert.match(link, /\/culto#importar=[A-Za-z0-9_-]+$/)
    await context.close()

    // Someone else's Firefox, never opened before: the link (on this test's site) is the
    // first address it loads.
    const other = await launchFirefox()
    try {
      const [tab] = await other.pages()
      await tab.goto(`${env.server.url}/culto${link.slice(link.indexOf('#'))}`)
      await tab.waitForSelector(byTestId('service-received'), { timeout: 20_000 })
      assert.equal(await text(tab, byTestId('received-title')), SHEET.title)
      const received = await tab.$$eval(byTestId('received-item'), (els) => els.map((e) => e.textContent.replace(/\s+/g, ' ').trim()))
      assert.deepEqual(received, [
        `1 ${readHymn(1).title} — Todas las estrofas`,
        `2 ${readHymn(2).title} — Estrofas 1 y 3 · Instrumental (${SHEET.note})`,
        `6 ${readHymn(6).title} — Solo coro`,
      ])
      await tab.click(byTestId('received-keep'))
      await tab.waitForFunction((t) => document.querySelector('[data-testid=service-title]')?.value === t, {}, SHEET.title)
      assert.deepEqual(await tab.$$eval('[data-testid=service-item]', (els) => els.map((e) => Number(e.dataset.number))), [1, 2, 6])
    } finally {
      await other.close()
    }
  })
})
