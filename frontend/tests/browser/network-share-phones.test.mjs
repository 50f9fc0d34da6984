// The phone pages of the network sharing in real Chromium, against the program's protocol
// (played here by the stand-in in tests/helpers/share-standin.mjs; the cases use only the
// operator's side of it: publish, PIN, pairing key and answer, revoke, dropping the link,
// the commands received, so they can be pointed at the program itself). The congregation
// follows a hymn with the sung word lit at the program's clock, black and the neutral
// screen, a phone joining in the middle, a dropped link coming back; the musicians' PIN,
// verse and time left; the remote's pairing accepted and refused, its commands, a revoked
// remote.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { SITE, newLocalContext, openPage, readCues, setUp } from '../helpers/browser.mjs'
import { startShareStandIn } from '../helpers/share-standin.mjs'

// The program's clock runs an hour behind the phones': a page that drew at its own time
// would be an hour into the recording.
const CLOCK_OFFSET_MS = -3_600_000

const env = setUp({ start: async () => ({ share: await startShareStandIn({ root: SITE, clockOffsetMs: CLOCK_OFFSET_MS }) }) })

// A hymn of three screens with its timed lyrics; the musicians' hymn has four verses and a refrain.
const HYMN = 97
const STAGE_HYMN = 23
const cues = readCues(HYMN)
const cueAt = (t) => cues.filter((c) => c.start <= t).at(-1)

const state = (over = {}) => ({
  hymn: HYMN, lyrics: String(HYMN), position: 0, at: env.share.now(), playing: false, duration: 30,
  black: false, showLyrics: true, colorMode: 'dark', ...over,
})

/** Waits, bounded in time, until `check` holds on the stand-in's side. */
async function until(check, what, ms = 10_000) {
  const end = Date.now() + ms
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await new Promise((ok) => setTimeout(ok, 25))
  }
}

const openPhone = (path, options = {}) => openPage(env.browser, `${env.share.url}${path}`, { timezoneId: 'UTC', ...options })
const litWord = (page) => page.locator('[aria-current=true]')

describe('/sala', () => {
  test('follows the operator\'s hymn: its screen large, the word sung at the published time lit, the colour mode', async () => {
    const sung = cueAt(5.1)
    env.share.publish(state({ position: 5.1, colorMode: 'light' }), 'cantado')
    const { context, page, errors } = await openPhone('/sala')
    await litWord(page).filter({ hasText: sung.word }).waitFor()
    assert.equal(await page.getByTestId('sala').getAttribute('data-screen'), 'hymn')
    assert.match(await page.getByTestId('lyric-block').innerText(), /^¡Aleluya, gloria a Dios!/)
    assert.equal(await page.locator('html').getAttribute('class').then((c) => c.split(' ').includes('light')), true)

    // Playing, stamped with the program's clock: the page draws at the program's time, so it
    // is just past the published position, not an hour into the recording.
    env.share.publish(state({ position: 4.7, at: env.share.now(), playing: true }))
    await page.waitForFunction(() => document.documentElement.classList.contains('dark'))
    const word = await litWord(page).getAttribute('data-word-id')
    const start = cues.find((c) => c.id === Number(word)).start
    assert.ok(start >= 4.6 && start < 15, `the lit word starts at ${start} s`)
    assert.equal(await page.getByTestId('link-connecting').count(), 0)
    assert.deepEqual(errors, [])
    await context.close()
  })

  test('black covers everything; no hymn shows the neutral screen', async () => {
    env.share.publish(state({ position: 5.1 }))
    const { context, page } = await openPhone('/sala')
    await litWord(page).waitFor()
    env.share.publish(state({ position: 5.1, black: true }))
    await page.getByTestId('audience-black').waitFor()
    assert.equal(await page.getByTestId('sala').getAttribute('data-screen'), 'black')
    env.share.publish(null)
    await page.getByTestId('audience-neutral').waitFor()
    assert.equal(await page.getByTestId('lyric-area').count(), 0)
    await context.close()
  })

  test('a phone that joins in the middle shows the current screen at once, and a dropped link catches up', async () => {
    env.share.publish(state({ position: 6.9 }))
    const { context, page } = await openPhone('/sala')
    await litWord(page).filter({ hasText: cueAt(6.9).word }).waitFor()

    env.share.reachable = false
    env.share.dropAll()
    await page.getByText('Conectando…').waitFor()
    // The operator moves on while the phone is away; the words underneath stay.
    env.share.publish(state({ position: 9.6 }))
    assert.equal(await litWord(page).innerText(), cueAt(6.9).word)
    env.share.reachable = true
    await litWord(page).filter({ hasText: cueAt(9.6).word }).waitFor({ timeout: 20_000 })
    await page.getByTestId('link-connecting').waitFor({ state: 'detached' })
    await context.close()
  })
  test('asks for the timed lyrics beside the hymn\'s record, not one round trip after it, and for each file once', async () => {
    env.share.publish(state({ position: 5.1 }))
    const context = await newLocalContext(env.browser, { timezoneId: 'UTC' })
    // The record comes slowly, as over a busy Wi-Fi.
    await context.route(/\/data\/himnos\/\d+\.json$/, async (route) => {
      await new Promise((ok) => setTimeout(ok, 400))
      await route.continue()
    })
    const page = await context.newPage()
    await page.goto(`${env.share.url}/sala`)
    await litWord(page).filter({ hasText: cueAt(5.1).word }).waitFor()
    const entries = await page.evaluate(() => performance.getEntriesByType('resource')
      .map((e) => ({ path: new URL(e.name).pathname, start: e.startTime, end: e.responseEnd })))
    const record = entries.filter((e) => e.path === `/data/himnos/${HYMN}.json`)
    const lyrics = entries.filter((e) => e.path === `/srt/${HYMN}.srt`)
    assert.equal(record.length, 1)
    assert.equal(lyrics.length, 1)
    assert.ok(lyrics[0].start < record[0].end - 200, `lyrics asked at ${lyrics[0].start} ms, the record came at ${record[0].end} ms`)
    await context.close()
  })

  test('loads only the records of the hymns it shows, never the catalogue; served by the program, it may be indexed', async () => {
    env.share.publish(state({ position: 5.1 }))
    const { context, page, errors } = await openPhone('/sala')
    await litWord(page).filter({ hasText: cueAt(5.1).word }).waitFor()
    env.share.publish(state({ hymn: STAGE_HYMN, lyrics: String(STAGE_HYMN), position: 57, duration: 180 }))
    await page.waitForFunction((n) => performance.getEntriesByType('resource').some((e) => e.name.endsWith(`/data/himnos/${n}.json`)), STAGE_HYMN)
    await litWord(page).waitFor()
    const fetched = await page.evaluate(() => performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname))
    assert.deepEqual(fetched.filter((p) => p.startsWith('/data/')), [`/data/himnos/${HYMN}.json`, `/data/himnos/${STAGE_HYMN}.json`])
    // The page as built keeps search engines out (the website's copy); from the program's address it is an ordinary page.
    await page.waitForFunction(() => document.querySelector('meta[name=robots]')?.content === 'index, follow')
    assert.equal(await page.locator('meta[name=robots]').count(), 1)
    assert.deepEqual(errors, [])
    await context.close()
  })
})

describe('/escenario', () => {
  test('asks for the PIN: a wrong one is refused, the right one shows the musicians\' view', async () => {
    env.share.setPin('4821')
    try {
      env.share.publish(state({ hymn: STAGE_HYMN, lyrics: String(STAGE_HYMN), position: 57, duration: 180 }))
      const { context, page } = await openPhone('/escenario')
      // No password field: no browser offers to save it over the musicians' view.
      const field = await page.getByLabel('PIN').evaluate((el) => ({ type: el.type, autocomplete: el.autocomplete, inputMode: el.inputMode }))
      assert.deepEqual(field, { type: 'text', autocomplete: 'one-time-code', inputMode: 'numeric' })
      assert.equal(await page.locator('input[type=password]').count(), 0)
      await page.getByLabel('PIN').fill('1111')
      await page.getByRole('button', { name: 'Entrar' }).click()
      await page.getByText('PIN incorrecto').waitFor()
      assert.equal(await page.getByTestId('stage-verse').count(), 0)

      await page.getByLabel('PIN').fill('4821')
      await page.getByRole('button', { name: 'Entrar' }).click()
      await page.getByTestId('stage-verse').waitFor({ timeout: 40_000 })
      assert.equal(await page.getByText('PIN incorrecto').count(), 0)
      await context.close()
    } finally {
      env.share.setPin('')
    }
  })

  test('the verse of the current screen, the next screen, the time left and the program\'s clock', async () => {
    env.share.publish(state({ hymn: STAGE_HYMN, lyrics: String(STAGE_HYMN), position: 57, duration: 180 }))
    const { context, page } = await openPhone('/escenario')
    // The very first time shown is already the program's.
    const first = await page.waitForFunction(() => document.querySelector('[data-testid=stage-clock]')?.textContent.trim())
    const firstShown = await first.jsonValue()
    await page.getByTestId('stage-verse').waitFor()
    assert.equal(await page.getByTestId('stage-verse').innerText(), 'Estrofa 2 de 4')
    assert.match(await page.getByTestId('stage-hymn').innerText(), /^23 · /)
    assert.equal(await page.getByTestId('stage-time-left').innerText(), '−2:03')
    assert.match(await page.getByTestId('stage-next').innerText(), /^SIGUIENTE\n/i)
    // The program's time of day, not the phone's (an hour apart here).
    const before = env.share.now()
    const shown = await page.getByTestId('stage-clock').innerText()
    const hhmm = (ms) => new Date(ms).toISOString().slice(11, 16)
    assert.ok([hhmm(before - 1000), hhmm(env.share.now())].includes(shown), `clock ${shown}`)
    assert.ok([hhmm(before - 60_000), hhmm(before - 1000), hhmm(env.share.now())].includes(firstShown), `first clock ${firstShown}`)

    env.share.publish(state({ hymn: STAGE_HYMN, lyrics: String(STAGE_HYMN), position: 50, duration: 180, black: true }))
    await page.getByTestId('stage-verse').filter({ hasText: 'Coro' }).waitFor()
    // Black on the projector is only noted: the musicians keep their words.
    await page.getByTestId('stage-black').waitFor()
    assert.ok((await page.getByTestId('lyric-line').count()) > 0)
    await context.close()
  })
})

describe('the lit word on a phone', () => {
  const PHONE = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 }
  /** How far the lit word's box (its background and its ring) reaches into the words of the line above, in px. */
  const overlapAbove = (page) => page.evaluate(() => {
    const lit = document.querySelector('.lyric-word.is-current')
    if (!lit) return null
    const ring = 0.12 * parseFloat(getComputedStyle(lit).fontSize)
    const own = [...lit.getClientRects()]
    const top = Math.min(...own.map((r) => r.top))
    const above = [...document.querySelectorAll('.lyric-word')].filter((w) => w !== lit)
      .flatMap((w) => [...w.getClientRects()]).filter((r) => r.top < top - 1)
    return Math.max(0, ...above.map((r) => r.bottom - (top - ring)))
  })

  for (const path of ['/sala', '/escenario']) {
    test(`${path}: the lit word's box stays clear of the line above, on every word of a screen that wraps`, async () => {
      const first = cues.filter((c) => c.start < 10)
      env.share.publish(state({ position: first[0].start + 0.01 }))
      const { context, page } = await openPhone(path, PHONE)
      const worst = []
      for (const cue of first) {
        env.share.publish(state({ position: cue.start + 0.01 }))
        await page.locator(`.lyric-word.is-current[data-word-id="${cue.id}"]`).waitFor()
        worst.push([cue.word, await overlapAbove(page)])
      }
      // The screen wraps on a phone: some words have a line above them.
      assert.ok(await page.evaluate(() => document.querySelector('[data-testid=lyric-block]').getClientRects()[0].height > 0))
      const over = worst.filter(([, px]) => px > 0.5)
      assert.deepEqual(over, [], `overlaps: ${JSON.stringify(worst)}`)
      await context.close()
    })
  }
})

describe('/control', () => {
  async function pairRemote(accept) {
    const address = env.share.newPairingKey()
    const opened = await openPhone(address.slice(env.share.url.length))
    const { page } = opened
    await page.getByText('Esperando la confirmación del operador…').waitFor()
    // The one-time key never stays in the address bar.
    assert.equal(new URL(page.url()).hash, '')
    await until(() => env.share.pendingDevices().length === 1, 'the pairing request')
    const [device] = env.share.pendingDevices()
    env.share.answerPairing(device, accept)
    return { ...opened, device }
  }

  test('an unpaired device says so and how to pair', async () => {
    const { context, page } = await openPhone('/control')
    await page.getByText('Este control no está emparejado').waitFor()
    // In the voice of the operator's panel, which tells the person to scan the same code.
    await page.getByText('Escanee con este teléfono el código «Emparejar un control remoto» del panel «Compartir en la red» en el programa del operador.', { exact: true }).waitFor()
    await context.close()
  })

  test('paired once the operator accepts: the hymn by number and the buttons reach the program with a valid MAC, the state shows', async () => {
    env.share.commands.length = 0
    env.share.publish(state({ hymn: 25, lyrics: '25', position: 10, playing: true }), 'instrumental')
    const { context, page, device } = await pairRemote(true)
    await page.getByTestId('control-hymn').filter({ hasText: '25 · Canto del corazón' }).waitFor()
    assert.equal(await page.getByTestId('control-status').innerText(), 'Reproduciendo')
    assert.equal(await page.getByRole('button', { name: 'Instrumental' }).getAttribute('aria-pressed'), 'true')

    for (const key of ['1', '0', '0']) await page.locator(`[data-key="${key}"]`).click()
    await page.locator('.keypad-ready').waitFor()
    await page.locator('[data-key=abrir]').click()
    await page.getByRole('button', { name: 'Pausa' }).click()
    await page.getByRole('button', { name: 'Siguiente' }).click()
    await page.getByRole('button', { name: 'Anterior' }).click()
    await page.getByRole('button', { name: 'Negro' }).click()
    await page.getByRole('button', { name: 'Acapella' }).click()
    const expected = [
      { action: 'hymn', number: 100 }, { action: 'toggle' }, { action: 'next' }, { action: 'previous' }, { action: 'black' },
      { action: 'mode', mode: 'acapella' },
    ]
    await until(() => env.share.commands.length === expected.length, 'the commands')
    assert.deepEqual(env.share.commands, expected.map((action) => ({ device, action })))

    // The device keeps its token: after a reload it is still the remote, on a new socket.
    await page.reload()
    await page.getByTestId('control-hymn').waitFor()
    await page.getByRole('button', { name: 'Siguiente' }).click()
    await until(() => env.share.commands.length === expected.length + 1, 'the command after the reload')

    // Revoked on the program: the remote stops at once and forgets its token.
    env.share.revoke(device)
    await page.getByText('Este control no está emparejado').waitFor()
    assert.equal(await page.evaluate(() => localStorage.getItem('cantorio-remote')), null)
    await context.close()
  })

  test('refused by the operator, or with a spent key: the device stays unpaired', async () => {
    const refused = await pairRemote(false)
    await refused.page.getByText('El operador rechazó este control').waitFor()
    await refused.page.getByText('Este control no está emparejado').waitFor()
    assert.equal(await refused.page.evaluate(() => localStorage.getItem('cantorio-remote')), null)
    await refused.context.close()

    const address = env.share.newPairingKey()
    const first = await openPhone(address.slice(env.share.url.length))
    await first.page.getByText('Esperando la confirmación del operador…').waitFor()
    const second = await openPhone(address.slice(env.share.url.length))
    await second.page.getByText('Código de emparejamiento no válido').waitFor()
    await first.context.close()
    await second.context.close()
  })
})
