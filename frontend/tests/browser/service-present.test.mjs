// Presenting a service on the built site, with the keys: title screens first, one screen
// per press across the whole service, black, clicker keys that must not reload or leave;
// with the recordings (synthesised words at their cues' starts, one hymn in low-rate mono
// MPEG-2 layer III, one in 44.1 kHz stereo) the player jumps over the stanzas not chosen,
// checked by the visible screen, the lit word and the shown time on every display frame;
// a hymn whose recording is missing goes on by hand; the projection window follows and
// passes its keys on; the finder's card and the presenter's failure badge lead to a hymn
// presented by hand.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, describe, test } from 'node:test'
import { AUTOPLAY_ARGS, SITE, chooseInFeatureMenu, collectErrors, readCues, readHymn, readSequence, setUp } from '../helpers/browser.mjs'
import { startMediaServer, startSiteWithAudio } from '../helpers/audio-server.mjs'
import { ensureRecordings } from '../helpers/recordings-server.mjs'
import { STEREO } from '../helpers/packs.mjs'

// Three stanzas each, short: 97 sings 1 and 3 (a jump over 2); 484 sings 2 and 3 (its
// introduction, then a jump over 1). 10 has no recording on the server.
const A = 97
const B = 484
const MISSING = 10
const CACHE = join(new URL('../../', import.meta.url).pathname, 'node_modules', '.cache', 'cantorio-sample-recordings')
const work = mkdtempSync(join(tmpdir(), 'cantorio-service-'))
after(() => rmSync(work, { recursive: true, force: true }))

const hymnA = readHymn(A)
const hymnB = readHymn(B)
const hymnMissing = readHymn(MISSING)
const seqA = readSequence(A)
const seqB = readSequence(B)
const cuesA = readCues(A)
const cuesB = readCues(B)

const contentOf = (record, entry) => record.verses.find((v) => v.id === entry.verseId).contents.find((c) => c.id === entry.verseContentId).content
const linesOf = (content) => content.split(/\r?\n/).map((l) => l.trim().split(/\s+/).filter(Boolean).join(' ')).filter(Boolean)
const stanzaEntry = (record, sequence, n) => sequence.find((e) => record.verses.find((v) => v.id === e.verseId).number === n)

/** The stereo rendition of a synthesised recording: decoded, resampled, encoded again by lame. */
function stereoCopy(source, target) {
  mkdirSync(join(target, '..'), { recursive: true })
  const wav = join(work, 'decoded.wav')
  const wide = join(work, 'wide.wav')
  execFileSync('lame', ['--quiet', '--decode', source, wav])
  execFileSync('sox', [wav, '-r', String(STEREO.rate), '-c', String(STEREO.channels), wide])
  execFileSync('lame', ['--quiet', '-m', 's', '-b', String(STEREO.kbps), wide, target])
}

const SERVICE = {
  id: 'culto-prueba',
  title: 'Culto de prueba',
  date: '2026-12-20',
  updatedAt: 1,
  items: [
    { key: 'a', number: A, mode: 'cantado', stanzas: [1, 3], note: 'Con alegría' },
    { key: 'b', number: B, mode: 'acapella', stanzas: [2, 3], note: '' },
    { key: 'c', number: MISSING, mode: 'cantado', stanzas: null, note: '' },
  ],
}

const env = setUp({
  start: async () => {
    ensureRecordings([A, B], ['cantado'])
    const files = {
      [`cantado/${hymnA.mp3Filename}`]: join(CACHE, String(A), 'cantado', hymnA.mp3Filename),
      [`acapella/${hymnB.mp3Filename}`]: join(work, 'acapella', hymnB.mp3Filename),
    }
    stereoCopy(join(CACHE, String(B), 'cantado', hymnB.mp3Filename), files[`acapella/${hymnB.mp3Filename}`])
    const audio = await startMediaServer((parts) => (parts.length === 2 ? files[parts.join('/')] ?? null : null))
    return { audio, site: await startSiteWithAudio({ root: SITE, audio }) }
  },
  args: AUTOPLAY_ARGS,
})

async function openService(query = `culto=${SERVICE.id}`, service = SERVICE) {
  const context = await env.browser.newContext({ locale: 'es-ES', serviceWorkers: 'block', viewport: { width: 1280, height: 800 } })
  await context.addInitScript((kept) => {
    if (sessionStorage.getItem('seeded')) return
    sessionStorage.setItem('seeded', '1')
    localStorage.setItem('cantorio-cultos', JSON.stringify([kept]))
  }, service)
  const page = await context.newPage()
  const errors = collectErrors(page)
  await page.goto(`${env.site.url}/culto/presentar?${query}`)
  await page.getByTestId('service-present').waitFor()
  return { context, page, errors }
}

/** What the stage shows: the title card's text, or the screen's lines, and the lit word. */
const stage = (page) => page.evaluate(() => {
  const root = document.querySelector('[data-testid=service-stage]')
  const card = root.querySelector('[data-testid=title-card]')
  const words = [...root.querySelectorAll('[data-testid=lyric-line]')].map((p) => p.textContent.replace(/\s+/g, ' ').trim())
  const plain = root.querySelector('[data-testid=lyric-plain]')
  return {
    title: card ? [...card.children].map((c) => c.textContent.trim()).filter(Boolean).join(' ') : null,
    lines: plain ? plain.innerText.split('\n').map((l) => l.trim()).filter(Boolean) : words,
    lit: root.querySelector('.lyric-word.is-current')?.textContent ?? null,
    black: Boolean(document.querySelector('[data-testid=service-black]')),
  }
})

const press = async (page, key) => {
  await page.keyboard.press(key)
  await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))))
}

describe('presenting a service by hand', () => {
  test('title screens first, one screen per press across the service, back retraces; black; clicker keys change nothing', async () => {
    const { context, page, errors } = await openService(`culto=${SERVICE.id}&mano=1`)
    assert.equal(await page.getByTestId('service-title').textContent(), 'Culto de prueba')
    // The list names each hymn's stanzas in the sheet's words, its listening mode when not the sung one, and its note.
    assert.deepEqual(await page.getByTestId('service-list-item').evaluateAll((els) => els.map((e) => e.lastElementChild.textContent.replace(/\s+/g, ' ').trim())), [
      'Estrofas 1 y 3 · Con alegría',
      'Estrofas 2 y 3 · Acapella',
      'Estrofa única',
    ])
    assert.equal((await stage(page)).title, `${A} ${hymnA.title}`)
    assert.match(await page.getByTestId('service-place').textContent(), /Título/)

    const walk = []
    for (const key of ['PageDown', 'ArrowRight', 'ArrowDown', 'Space', 'PageDown', 'PageDown']) {
      await press(page, key)
      walk.push(await stage(page))
    }
    assert.deepEqual(walk.map((s) => s.title ?? s.lines), [
      linesOf(contentOf(hymnA, stanzaEntry(hymnA, seqA, 1))),
      linesOf(contentOf(hymnA, stanzaEntry(hymnA, seqA, 3))), // stanza 2 is not sung
      `${B} ${hymnB.title}`,
      linesOf(contentOf(hymnB, stanzaEntry(hymnB, seqB, 2))), // nor stanza 1 of this one
      linesOf(contentOf(hymnB, stanzaEntry(hymnB, seqB, 3))),
      `${MISSING} ${hymnMissing.title}`,
    ])
    // By hand no word is lit.
    assert.ok(walk.every((s) => s.lit === null))
    assert.match(await page.getByTestId('service-hymn').textContent(), new RegExp(`^\\s*Himno ${MISSING}: ${hymnMissing.title}\\s*Título$`))

    for (const key of ['PageUp', 'ArrowLeft', 'ArrowUp']) await press(page, key)
    assert.equal((await stage(page)).title, `${B} ${hymnB.title}`)
    await press(page, 'PageDown')
    assert.deepEqual((await stage(page)).lines, linesOf(contentOf(hymnB, stanzaEntry(hymnB, seqB, 2))))

    await press(page, 'b')
    assert.equal((await stage(page)).black, true)
    await press(page, 'Period')
    assert.equal((await stage(page)).black, false)

    // F5, Escape and Tab: no reload (the marker survives), no leaving, the same screen.
    await page.evaluate(() => { window.stillHere = true })
    const before = await stage(page)
    for (const key of ['F5', 'Shift+F5', 'Escape', 'Tab']) await press(page, key)
    assert.equal(await page.evaluate(() => window.stillHere), true)
    assert.match(page.url(), /\/culto\/presentar\?culto=/)
    assert.deepEqual(await stage(page), before)
    await press(page, 'PageDown')
    assert.deepEqual((await stage(page)).lines, linesOf(contentOf(hymnB, stanzaEntry(hymnB, seqB, 3))))
    assert.deepEqual(errors, [])
    await context.close()
  })

  test('"Probar el control remoto" names each key and what it does, and the service stays put', async () => {
    const { context, page } = await openService(`culto=${SERVICE.id}&mano=1`)
    await page.getByTestId('btn-clicker-test').click()
    await page.getByTestId('clicker-test-waiting').waitFor()
    await press(page, 'PageDown')
    await press(page, 'b')
    await press(page, 'F5')
    const shown = await page.getByTestId('clicker-test-press').evaluateAll((rows) => rows.map((r) => [
      r.querySelector('[data-testid=clicker-test-key]').textContent.trim(),
      r.querySelector('[data-testid=clicker-test-meaning]').textContent.trim(),
    ]))
    assert.deepEqual(shown, [
      ['F5', 'No hace nada: ni recarga ni sale del culto'],
      ['B', 'Pantalla negra (otra pulsación la devuelve)'],
      ['Av Pág', 'Avanza una pantalla'],
    ])
    await page.keyboard.press('Escape')
    await page.getByRole('button', { name: /cerrar|close/i }).first().click()
    await page.getByTestId('clicker-test').waitFor({ state: 'detached' })
    assert.equal((await stage(page)).title, `${A} ${hymnA.title}`)
    assert.equal((await stage(page)).black, false)
    await context.close()
  })

  test('the projection window follows the service, and its keys drive it', async () => {
    const { context, page } = await openService(`culto=${SERVICE.id}&mano=1`)
    const audience = await context.newPage()
    await audience.goto(`${env.site.url}/proyeccion`)
    await audience.getByTestId('audience').waitFor()
    const audienceText = () => audience.evaluate(() => {
      const card = document.querySelector('[data-testid=title-card]')
      if (card) return [...card.children].map((c) => c.textContent.trim()).filter(Boolean).join(' ')
      const plain = document.querySelector('[data-testid=lyric-plain]')
      return plain ? plain.innerText.split('\n').map((l) => l.trim()).filter(Boolean) : null
    })
    await audience.waitForFunction((t) => document.querySelector('[data-testid=title-card]')?.textContent.includes(t), hymnA.title)
    // Keys pressed in the projection window move the operator's service.
    await audience.keyboard.press('PageDown')
    await page.waitForFunction(() => document.querySelector('[data-testid=service-stage] [data-testid=lyric-plain]'))
    const stanza1 = linesOf(contentOf(hymnA, stanzaEntry(hymnA, seqA, 1)))
    assert.deepEqual((await stage(page)).lines, stanza1)
    await audience.waitForFunction(() => document.querySelector('[data-testid=lyric-plain]'))
    assert.deepEqual(await audienceText(), stanza1)
    await audience.keyboard.press('b')
    await audience.getByTestId('audience-black').waitFor()
    assert.equal((await stage(page)).black, true)
    await audience.keyboard.press('b')
    await audience.getByTestId('audience-black').waitFor({ state: 'detached' })
    await context.close()
  })
})

describe('the operator\'s screen', () => {
  /** The buttons of the service's bar: their names as read out, and their words as seen. */
  const barButtons = (page) => page.evaluate(() => [...document.querySelectorAll('[data-testid=service-present] > div:first-child button, [data-testid=service-present] > div:first-child a')]
    .map((b) => ({ name: (b.getAttribute('aria-label') || b.textContent).trim(), words: b.innerText.trim(), id: b.dataset.testid ?? '' })))

  test('black hides the audience only: the operator keeps the words, dimmed, under a clear "Pantalla negra"; every button has a name of its own', async () => {
    const { context, page, errors } = await openService(`culto=${SERVICE.id}&mano=1`)
    const audience = await context.newPage()
    await audience.goto(`${env.site.url}/proyeccion`)
    await audience.getByTestId('audience').waitFor()
    await page.getByTestId('btn-stop-projecting').waitFor()
    await page.bringToFront()

    const buttons = await barButtons(page)
    const names = buttons.map((b) => b.name)
    assert.ok(names.every(Boolean), `a button without a name: ${JSON.stringify(buttons)}`)
    assert.deepEqual(names.filter((n, i) => names.indexOf(n) !== i), [], 'two buttons of one name')
    const words = Object.fromEntries(buttons.map((b) => [b.id, b.words]))
    assert.equal(words['btn-service-black'], 'Pantalla negra')
    assert.equal(words['btn-stop-projecting'], 'Dejar de proyectar')
    assert.equal(words['btn-service-hand'], 'A mano')

    await press(page, 'PageDown')
    const stanza1 = linesOf(contentOf(hymnA, stanzaEntry(hymnA, seqA, 1)))
    assert.deepEqual((await stage(page)).lines, stanza1)
    // The preview: this screen and the service's next (stanza 2 is not sung), with their stanzas.
    const stanzas = new Set(hymnA.verses.map((v) => v.number).filter((n) => n > 0)).size
    const lines = async (id) => (await page.getByTestId(id).innerText()).split('\n').map((l) => l.trim().split(/\s+/).join(' ')).filter(Boolean)
    assert.deepEqual(await lines('preview-current'), stanza1)
    assert.equal(await page.getByTestId('preview-current-stanza').innerText(), `Estrofa 1 de ${stanzas}`)
    assert.deepEqual(await lines('preview-next'), linesOf(contentOf(hymnA, stanzaEntry(hymnA, seqA, 3))))
    assert.equal(await page.getByTestId('preview-next-stanza').innerText(), `Estrofa 3 de ${stanzas}`)
    assert.match(await page.getByTestId('service-place').textContent(), new RegExp(`Estrofa 1 de ${stanzas} · Pantalla 1 de 2`))
    await press(page, 'b')
    await audience.getByTestId('audience-black').waitFor()
    // The words are still there, seen (nothing lies over them), dimmed.
    const seen = await page.evaluate(() => {
      const line = document.querySelector('[data-testid=service-stage] [data-testid=lyric-plain]')
      const box = line.getBoundingClientRect()
      const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2)
      const area = line.closest('[data-testid=lyric-area]')
      return { uncovered: area.contains(top), opacity: Number(getComputedStyle(area).opacity) }
    })
    assert.equal(seen.uncovered, true, 'the words are covered')
    assert.ok(seen.opacity > 0.2 && seen.opacity < 0.6, `opacity ${seen.opacity}`)
    assert.deepEqual((await stage(page)).lines, stanza1)
    assert.match(await page.getByTestId('service-black').innerText(), /^Pantalla negra/)
    assert.equal(await page.getByTestId('btn-service-black').getAttribute('aria-pressed'), 'true')
    // And the service goes on under it.
    await press(page, 'PageDown')
    assert.deepEqual((await stage(page)).lines, linesOf(contentOf(hymnA, stanzaEntry(hymnA, seqA, 3))))
    assert.equal(await page.getByTestId('preview-current').innerText(), 'Pantalla negra')
    assert.equal(await page.getByTestId('preview-next').innerText(), `${B} · ${hymnB.title}`)
    await press(page, 'b')
    await audience.getByTestId('audience-black').waitFor({ state: 'detached' })
    assert.equal(await page.getByTestId('service-black').count(), 0)
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('[data-testid=service-stage] [data-testid=lyric-area]')).opacity), '1')
    assert.deepEqual(errors, [])
    await context.close()
  })
})

describe('the end of the service', () => {
  test('past the last screen the audience sees the neutral screen and the operator says so; back shows the last screen again', async () => {
    const { context, page, errors } = await openService(`culto=${SERVICE.id}&mano=1`)
    const audience = await context.newPage()
    await audience.goto(`${env.site.url}/proyeccion`)
    await audience.getByTestId('audience').waitFor()
    await page.bringToFront()
    const seqMissing = readSequence(MISSING)
    const lastLines = linesOf(contentOf(hymnMissing, seqMissing[seqMissing.length - 1]))
    // Title, stanzas 1 and 3; title, stanzas 2 and 3; title and every screen of the last.
    const screens = 3 + 3 + 1 + seqMissing.length
    for (let i = 1; i < screens; i++) await press(page, 'PageDown')
    assert.deepEqual((await stage(page)).lines, lastLines)
    await audience.waitForFunction((line) => document.querySelector('[data-testid=lyric-plain]')?.innerText.includes(line), lastLines[0])

    await press(page, 'PageDown')
    await page.getByTestId('service-end').waitFor()
    assert.match(await page.getByTestId('service-end').innerText(), /Fin del culto/)
    assert.match(await page.getByTestId('service-place').textContent(), /Fin del culto/)
    await audience.getByTestId('audience-neutral').waitFor()
    await press(page, 'PageDown') // nothing further
    assert.equal(await page.getByTestId('service-end').count(), 1)

    await press(page, 'PageUp')
    assert.deepEqual((await stage(page)).lines, lastLines)
    await audience.waitForFunction((line) => document.querySelector('[data-testid=lyric-plain]')?.innerText.includes(line), lastLines[0])
    assert.equal(await page.getByTestId('service-end').count(), 0)
    assert.deepEqual(errors, [])
    await context.close()
  })
})

describe('presenting a service with its recordings', () => {
  test('the chosen stanzas only: every frame shows the screen and lit word sung, across each jump; each hymn waits on its title', async () => {
    const { context, page, errors } = await openService()
    assert.equal((await stage(page)).title, `${A} ${hymnA.title}`)
    // Every display frame: the recording's time, the screen, the lit word and the shown time.
    await page.evaluate(() => {
      window.frames_ = []
      const audio = document.querySelector('[data-testid=service-audio]')
      const tick = () => {
        const root = document.querySelector('[data-testid=service-stage]')
        window.frames_.push({
          t: audio.currentTime,
          src: audio.currentSrc,
          paused: audio.paused,
          title: Boolean(root.querySelector('[data-testid=title-card]')),
          lines: [...root.querySelectorAll('[data-testid=lyric-line]')].map((p) => p.textContent.replace(/\s+/g, ' ').trim()),
          lit: root.querySelector('.lyric-word.is-current')?.textContent ?? null,
          time: document.querySelector('[data-testid=service-time]')?.textContent ?? '',
          button: document.querySelector('[data-testid=btn-service-play]')?.getAttribute('aria-label') ?? null,
        })
        requestAnimationFrame(tick)
      }
      requestAnimationFrame(tick)
    })
    await press(page, 'PageDown') // starts the first hymn's recording under its title
    // The end of hymn A: B waits on its title, still.
    await page.waitForFunction((t) => document.querySelector('[data-testid=title-card]')?.textContent.includes(t), hymnB.title, { timeout: 40000 })
    await page.waitForTimeout(1200)
    const waiting = await page.evaluate(() => ({ paused: document.querySelector('[data-testid=service-audio]').paused, t: document.querySelector('[data-testid=service-audio]').currentTime }))
    assert.equal(waiting.paused, true)
    assert.ok(waiting.t < 0.1)
    assert.equal((await stage(page)).title, `${B} ${hymnB.title}`)

    await press(page, 'PageDown')
    await page.waitForFunction((t) => document.querySelector('[data-testid=title-card]')?.textContent.includes(t), hymnMissing.title, { timeout: 40000 })
    const frames = await page.evaluate(() => window.frames_)

    for (const [record, sequence, cues, sung, skipped, encoding] of [
      [hymnA, seqA, cuesA, [1, 3], 2, 'cantado'],
      [hymnB, seqB, cuesB, [2, 3], 1, 'acapella'],
    ]) {
      const own = frames.filter((f) => f.src.includes(`/${encoding}/`) && !f.paused)
      assert.ok(own.length > 30, `${record.number}: frames while playing`)
      const skippedLines = linesOf(contentOf(record, stanzaEntry(record, sequence, skipped)))
      const from = stanzaEntry(record, sequence, skipped).timestamp
      const to = stanzaEntry(record, sequence, skipped + 1).timestamp
      // The recording never plays the skipped stanza (a frame may catch it a hair past the jump's start).
      assert.ok(own.every((f) => f.t < from + 0.1 || f.t >= to - 0.05), `${record.number}: the recording jumped from ${from} to ${to}`)
      assert.ok(own.some((f) => f.t >= to), `${record.number}: played past the jump`)
      // A frame may draw the page as the frame before left it: the screen and the word are
      // the ones sung at its own time or at the time of the frame before.
      const entryAt = (t) => sequence.filter((e) => e.timestamp <= t).pop()
      const wordAt = (t) => {
        const entry = entryAt(t)
        const cue = cues.filter((c) => c.start <= t).pop()
        return cue && entry && cue.start >= entry.timestamp - 0.05 ? cue.word : null
      }
      own.forEach((f, i) => {
        assert.notDeepEqual(f.lines, skippedLines, `${record.number}: skipped stanza shown at ${f.t}`)
        // A time between the jump's start and its landing shows the screen held before it.
        const times = [f.t, own[i - 1]?.t ?? f.t].map((t) => (t >= from && t < to ? from - 0.001 : t))
        if (!times.length || !entryAt(Math.min(...times))) return
        const screens = times.map((t) => linesOf(contentOf(record, entryAt(t))))
        assert.ok(screens.some((l) => JSON.stringify(l) === JSON.stringify(f.lines)), `${record.number}: screen at ${f.t}`)
        assert.ok(times.map(wordAt).includes(f.lit), `${record.number}: word ${f.lit} at ${f.t}`)
      })
      // After the jump: the first chosen stanza after it, its words lit as sung, and the time shown.
      // The play button says the recording plays on after the jump.
      assert.deepEqual([...new Set(own.filter((f) => f.t > to + 0.5).map((f) => f.button))], ['Pausar'], `${record.number}: the play button after the jump`)
      const landed = own.filter((f) => f.t > to + 0.5 && f.lit)
      assert.ok(landed.length > 0)
      assert.deepEqual(landed[0].lines, linesOf(contentOf(record, stanzaEntry(record, sequence, skipped + 1))))
      assert.ok(cues.some((c) => c.word === landed[0].lit && c.start >= to - 0.05))
      const secs = Math.floor(landed[0].t)
      assert.match(landed[0].time, new RegExp(`^00:${String(secs).padStart(2, '0')}|^00:${String(secs - 1).padStart(2, '0')}`))
      assert.ok(sung.length === 2)
    }

    // The missing recording: the hymn goes on by hand, its words screen by screen.
    await page.getByTestId('service-hand-note').waitFor()
    assert.equal((await page.getByTestId('service-hand-note').textContent()).trim(), 'Sin grabación: este himno se presenta a mano')
    await press(page, 'PageDown')
    assert.deepEqual((await stage(page)).lines, linesOf(contentOf(hymnMissing, readSequence(MISSING)[0])))
    assert.deepEqual(errors.filter((e) => !/404|Failed to load resource/.test(e)), [])
    await context.close()
  })
})

describe('a hymn sung twice in one service', () => {
  test('the second time waits at its own start under its title, then its screens follow the recording', async () => {
    const twice = {
      id: 'culto-dos-veces', title: 'Dos veces', date: '', updatedAt: 1,
      items: [
        { key: 'x', number: A, mode: 'cantado', stanzas: [3], note: '' },
        { key: 'y', number: A, mode: 'cantado', stanzas: [1], note: '' },
      ],
    }
    const { context, page, errors } = await openService(`culto=${twice.id}`, twice)
    const audio = () => page.evaluate(() => {
      const a = document.querySelector('[data-testid=service-audio]')
      return { t: a.currentTime, paused: a.paused }
    })
    const currentItem = () => page.evaluate(() => [...document.querySelectorAll('[data-testid=service-list-item]')]
      .findIndex((b) => b.getAttribute('aria-current') === 'step'))
    await press(page, 'PageDown') // the first time: its recording under its title
    await page.waitForFunction(() => document.querySelector('[data-testid=service-audio]').currentTime > 0.5)
    await press(page, 'PageDown') // on to its one stanza, the third
    assert.deepEqual((await stage(page)).lines, linesOf(contentOf(hymnA, stanzaEntry(hymnA, seqA, 3))))
    // Its end: the same hymn again, on its title, silent at its own start.
    await page.waitForFunction(() => [...document.querySelectorAll('[data-testid=service-list-item]')][1]?.getAttribute('aria-current') === 'step', null, { timeout: 30000 })
    await page.waitForTimeout(500)
    assert.equal((await stage(page)).title, `${A} ${hymnA.title}`)
    const waiting = await audio()
    assert.equal(waiting.paused, true)
    assert.ok(waiting.t < 0.1, `waits at ${waiting.t}`)

    await press(page, 'PageDown') // the second time: from the beginning, under its title
    await page.waitForFunction(() => document.querySelector('[data-testid=service-audio]').currentTime > 0.5)
    assert.equal((await stage(page)).title, `${A} ${hymnA.title}`)
    await press(page, 'PageDown') // its one stanza, the first
    const first = stanzaEntry(hymnA, seqA, 1)
    await page.waitForFunction(() => document.querySelector('[data-testid=service-stage] .lyric-word.is-current'))
    const shown = await stage(page)
    assert.equal(await currentItem(), 1)
    assert.deepEqual(shown.lines, linesOf(contentOf(hymnA, first)))
    const t = (await audio()).t
    assert.ok(t >= first.timestamp - 0.05 && t < stanzaEntry(hymnA, seqA, 2).timestamp, `playing stanza 1 at ${t}`)
    assert.ok(cuesA.some((c) => c.word === shown.lit && c.start >= first.timestamp - 0.05), `lit ${shown.lit}`)
    assert.match(await page.getByTestId('service-place').textContent(), /Pantalla 1 de 1/)
    // The end of the last hymn's recording: the neutral screen, silent.
    await page.getByTestId('service-end').waitFor({ timeout: 30000 })
    assert.equal((await audio()).paused, true)
    assert.deepEqual(errors, [])
    await context.close()
  })
})

describe('a single hymn by hand', () => {
  test('from the finder\'s menu and beside the presenter\'s failure badge, the words screen by screen', async () => {
    const { context, page } = await openService(`culto=${SERVICE.id}&mano=1`)
    await page.goto(`${env.site.url}/online/${MISSING}`)
    await page.getByTestId('status-error').waitFor({ timeout: 20000 })
    await page.getByTestId('link-present-by-hand').click()
    await page.waitForURL(/\/culto\/presentar\?himno=10&mano=1$/)
    await page.getByTestId('service-present').waitFor()
    assert.equal((await stage(page)).title, `${MISSING} ${hymnMissing.title}`)
    await press(page, 'PageDown')
    assert.deepEqual((await stage(page)).lines, linesOf(contentOf(hymnMissing, readSequence(MISSING)[0])))
    await page.getByTestId('btn-back').click()

    await page.goto(`${env.site.url}/online`)
    await page.getByTestId('hymn-card').first().waitFor({ timeout: 20000 })
    // The keypad's hymn is the one the menu presents.
    await page.keyboard.type(String(A))
    await chooseInFeatureMenu(page, /Presentar a mano/)
    await page.waitForURL(new RegExp(`/culto/presentar\\?himno=${A}&mano=1$`))
    await page.getByTestId('service-present').waitFor()
    await press(page, 'PageDown')
    assert.deepEqual((await stage(page)).lines, linesOf(contentOf(hymnA, seqA[0])))
    await context.close()
  })
})
