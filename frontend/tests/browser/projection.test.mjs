// Projection on the website: the presenter opens the audience page in a second window of
// the same browser, on the second of two screens (Window Management API, permission
// granted), and the two windows follow each other over their channel while a synthesised
// recording plays: the same screen and the same sung word at sampled times, the title
// screen, the black screen (button and B key), the neutral screen when the operator
// leaves the presenter, the next hymn chosen unseen, an operator reload, and closing.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { AUTOPLAY_ARGS, SITE, collectErrors, pausePresenterAt, readCues, readHymn, readSequence, setUp } from '../helpers/browser.mjs'
import { startRecordingsServer } from '../helpers/recordings-server.mjs'
import { startSiteWithAudio } from '../helpers/audio-server.mjs'

// A short hymn of three screens, and the hymn chosen next.
const HYMN = 97
const NEXT = 538
// A hymn opened under its id with leading zeros ("007"), which has no timed-lyric file.
const ZEROS = 7
// The operator's screen and, to its right, the projector.
const SCREENS = '{0,0 1600x900}{1600,0 1280x720}'

const record = readHymn(HYMN)
const sequence = readSequence(HYMN)

const cueStarts = { [HYMN]: readCues(HYMN), [NEXT]: readCues(NEXT), [ZEROS]: readCues(ZEROS) }
const startOf = (number, id) => cueStarts[number].find((c) => c.id === id).start
/** Id of the cue sung at `t` (the last one started), or -1. */
const cueAt = (number, t) => cueStarts[number].filter((c) => c.start <= t).at(-1)?.id ?? -1
// How far the audience may trail or lead the operator's recording in a sample taken while
// it plays (a frame of either window is now and then late on a busy machine). At rest,
// paused at sampled times, the two must match exactly.
const TOLERANCE_S = 0.5

const env = setUp({
  start: async () => {
    const audio = await startRecordingsServer({ hymns: [HYMN, NEXT, ZEROS] })
    return { audio, site: await startSiteWithAudio({ root: SITE, audio }) }
  },
  args: [...AUTOPLAY_ARGS, `--screen-info=${SCREENS}`],
})

/** A context whose pages hold the window-management permission as `setting` says. */
async function newContext(setting) {
  // Windows at their real sizes: the audience's is the browser's doing, not the test's.
  const context = await env.browser.newContext({ locale: 'es-ES', serviceWorkers: 'block', viewport: null })
  const page = await context.newPage()
  const cdp = await context.newCDPSession(page)
  const { targetInfo } = await cdp.send('Target.getTargetInfo')
  const session = await env.browser.newBrowserCDPSession()
  await session.send('Browser.setPermission', {
    origin: env.site.url, permission: { name: 'window-management' }, setting, browserContextId: targetInfo.browserContextId,
  })
  return { context, page }
}

async function openPresenter(page, number) {
  await page.evaluate((n) => window.useNuxtApp().$router.push(`/online/${n}`), number)
  await page.getByTestId('play-hymn').waitFor()
}

async function openOperator(setting = 'granted') {
  const { context, page } = await newContext(setting)
  const errors = collectErrors(page)
  await page.goto(`${env.site.url}/online`)
  await page.waitForFunction(() => window.useNuxtApp?.().isHydrating === false)
  await openPresenter(page, HYMN)
  return { context, page, errors }
}

async function startProjecting(page) {
  const [audience] = await Promise.all([page.waitForEvent('popup'), page.getByTitle('Proyectar en otra pantalla').click()])
  await audience.waitForLoadState()
  await audience.getByTestId('audience').waitFor()
  return audience
}

const waitPlayingPast = (page, t) => page.waitForFunction((x) => {
  const a = document.querySelector('[data-testid=audio]')
  return a && !a.paused && a.currentTime > x
}, t, { timeout: 30000 })

/** What a window shows: its screen kind, the title screen, the lyric lines and the sung word (cue id and text). */
function readView() {
  const current = document.querySelector('.lyric-word.is-current')
  return {
    screen: document.querySelector('[data-testid=audience]')?.dataset.screen ?? null,
    title: document.querySelector('[data-testid=title-card]')?.textContent.replace(/\s+/g, ' ').trim() ?? null,
    lines: [...document.querySelectorAll('[data-testid=lyric-line]')].map((p) => p.textContent.replace(/\s+/g, ' ').trim()),
    word: current ? { id: Number(current.dataset.wordId), text: current.textContent } : null,
    t: document.querySelector('[data-testid=audio]')?.currentTime ?? null,
  }
}
const VIEW_SOURCE = readView.toString()
const view = (page) => page.evaluate(readView)

/** Pauses the operator at `t` seconds: the audience must show exactly its screen and its lit word. */
async function atRest(operator, audience, t) {
  await pausePresenterAt(operator, t)
  const expected = await view(operator)
  const same = (v) => JSON.stringify([v.lines, v.word, v.title])
  await audience.waitForFunction(([viewSource, wanted]) => {
    const v = new Function(`return (${viewSource})()`)()
    return JSON.stringify([v.lines, v.word, v.title]) === wanted
  }, [VIEW_SOURCE, same(expected)], { timeout: 10000 }).catch(() => {})
  const shown = await view(audience)
  assert.equal(same(shown), same(expected), `the audience at ${t} s`)
  return shown
}

/** Samples both windows while the recording plays: the audience's sung word is one sung within the tolerance, and it moves on by itself. */
async function follow(operator, audience, number, seconds) {
  const words = []
  const until = Date.now() + seconds * 1000
  while (Date.now() < until) {
    const before = await view(operator)
    const shown = await view(audience)
    const afterwards = await view(operator)
    if (!shown.word) continue
    const low = cueAt(number, before.t - TOLERANCE_S)
    const high = cueAt(number, afterwards.t + TOLERANCE_S)
    assert.ok(shown.word.id >= low && shown.word.id <= high, `sung word ${shown.word.text} at ${before.t.toFixed(2)}–${afterwards.t.toFixed(2)} s`)
    if (words.at(-1) !== shown.word.id) words.push(shown.word.id)
  }
  assert.ok(words.length >= 4, `words while playing: ${words}`)
  assert.deepEqual(words, [...words].sort((a, b) => a - b), 'the words move forward')
}

describe('projection on the website', () => {
  test('operator and audience follow each other through a hymn, black, neutral, next hymn, reload and closing', async () => {
    const { context, page, errors } = await openOperator()
    await waitPlayingPast(page, 0.1)
    // Repeat on: the operator stays on this hymn until it leaves by itself.
    await page.getByTestId('btn-loop').click()
    // Not projecting: the presenter keeps no shortcut.
    await page.keyboard.press('b')
    assert.equal(await page.getByTestId('btn-black').count(), 0)

    const audience = await startProjecting(page)
    const audienceErrors = collectErrors(audience)
    // On the projector, covering it.
    const placed = await audience.evaluate(() => ({ x: screenX, y: screenY, w: outerWidth, h: outerHeight, screen: screen.width }))
    assert.deepEqual(placed, { x: 1600, y: 0, w: 1280, h: 720, screen: 1280 })
    assert.equal(await page.getByRole('button', { name: 'Dejar de proyectar' }).count(), 1)
    assert.equal(await audience.evaluate(() => getComputedStyle(document.querySelector('[data-testid=audience]')).cursor), 'none')
    assert.equal(await audience.locator('audio, video').count(), 0, 'the audience plays nothing')

    // At sampled times: the title screen, then words of each of the three screens; then
    // playing on, the audience keeps up by itself.
    await atRest(page, audience, sequence[0].timestamp - 1.5)
    assert.match((await view(audience)).title, new RegExp(`${HYMN}\\s*${record.title}`))
    const samples = [startOf(HYMN, 3) + 0.1, startOf(HYMN, 10) + 0.2]
    for (const entry of sequence.slice(1)) samples.push(cueStarts[HYMN].find((c) => c.start > entry.timestamp + 0.5).start + 0.1)
    const screens = new Set()
    for (const t of samples) screens.add((await atRest(page, audience, t)).lines.join('|'))
    assert.equal(screens.size, sequence.length)
    await page.getByTestId('btn-play').click()
    await follow(page, audience, HYMN, 3)

    // Black screen: the button, then B, and back.
    await page.getByRole('button', { name: 'Pantalla negra' }).click()
    await audience.getByTestId('audience-black').waitFor()
    assert.equal(await page.getByTestId('btn-black').getAttribute('aria-pressed'), 'true')
    assert.equal(await page.getByTestId('preview-current').innerText(), 'Pantalla negra')
    await page.keyboard.press('b')
    await audience.getByTestId('audience-black').waitFor({ state: 'detached' })
    assert.equal((await view(audience)).screen, 'hymn')
    await page.keyboard.press('B')
    await audience.getByTestId('audience-black').waitFor()
    await page.keyboard.press('b')
    await audience.getByTestId('audience-black').waitFor({ state: 'detached' })

    // Back to the finder: the neutral screen while the next hymn is chosen.
    await page.getByTestId('btn-back').click()
    await page.waitForURL(/\/online$/)
    await audience.getByTestId('audience-neutral').waitFor()
    assert.equal(await audience.locator('.lyric-word, [data-testid=title-card]').count(), 0)

    // Opening the next hymn presents it.
    await openPresenter(page, NEXT)
    await audience.getByTestId('title-card').or(audience.locator('.lyric-word')).first().waitFor()
    await waitPlayingPast(page, startOf(NEXT, 1))
    await page.getByRole('button', { name: 'Dejar de proyectar' }).waitFor()
    await follow(page, audience, NEXT, 2)
    await atRest(page, audience, startOf(NEXT, 5) + 0.1)

    // The operator reloads: the audience keeps what it showed, then follows the new page.
    const frozen = await view(audience)
    assert.ok(frozen.lines.length > 0, 'a screen of the next hymn is shown')
    // The page's document is held back a moment, to look at the audience meanwhile.
    let released
    const held = new Promise((ok) => { released = ok })
    await page.route(`**/online/${NEXT}`, async (route) => {
      await held
      await route.continue()
    })
    const reloading = page.reload()
    await page.waitForTimeout(1000)
    assert.deepEqual((await view(audience)).lines, frozen.lines, 'kept while the operator reloads')
    assert.equal((await view(audience)).word?.id, frozen.word?.id)
    released()
    await reloading
    await page.unroute(`**/online/${NEXT}`)
    await page.getByTestId('play-hymn').waitFor()
    await page.getByRole('button', { name: 'Dejar de proyectar' }).waitFor()
    await waitPlayingPast(page, 0.2)
    await audience.waitForFunction(() => document.querySelector('[data-testid=title-card]'))

    // "Dejar de proyectar" closes the audience window.
    await Promise.all([audience.waitForEvent('close'), page.getByRole('button', { name: 'Dejar de proyectar' }).click()])
    await page.getByRole('button', { name: 'Proyectar en otra pantalla' }).waitFor()
    await page.keyboard.press('b')
    assert.equal(await page.getByTestId('btn-black').count(), 0, 'no shortcut once the projection ends')
    assert.deepEqual(errors, [])
    assert.deepEqual(audienceErrors, [])
    await context.close()
  })

  test('/online/007 asks for 007.srt and spreads its words evenly, /online/7 follows the cues; the audience shows the same', async () => {
    const { context, page } = await newContext('granted')
    // The timed-lyric files each window asks for.
    const asked = (p) => {
      const paths = []
      p.on('request', (r) => {
        const path = new URL(r.url()).pathname
        if (path.startsWith('/srt/')) paths.push(path)
      })
      return paths
    }
    const operatorSrt = asked(page)
    await page.goto(`${env.site.url}/online`)
    await page.waitForFunction(() => window.useNuxtApp?.().isHydrating === false)
    await openPresenter(page, '007')
    const [audience] = await Promise.all([page.waitForEvent('popup'), page.getByTitle('Proyectar en otra pantalla').click()])
    const audienceSrt = asked(audience)
    await audience.waitForLoadState()
    await audience.getByTestId('audience').waitFor()

    // A moment of the first screen where the evenly spread word is not the sung one.
    const [first, second] = readSequence(ZEROS)
    const words = readHymn(ZEROS).verses.find((v) => v.id === first.verseId).contents.find((c) => c.id === first.verseContentId)
      .content.split(/\r?\n/).flatMap((l) => l.trim().split(/\s+/)).filter(Boolean)
    const spreadAt = (t) => words[Math.floor((t - first.timestamp) / (second.timestamp - first.timestamp) * words.length)]
    const t = cueStarts[ZEROS].map((c) => c.start + 0.1)
      .find((x) => x > first.timestamp && x < second.timestamp && spreadAt(x) !== cueStarts[ZEROS].find((c) => c.id === cueAt(ZEROS, x)).word)
    assert.ok(t, 'such a moment exists')
    const sung = cueStarts[ZEROS].find((c) => c.id === cueAt(ZEROS, t)).word

    await waitPlayingPast(page, 0.2)
    assert.equal((await atRest(page, audience, t)).word.text, spreadAt(t), '/online/007')
    assert.deepEqual(operatorSrt, ['/srt/007.srt'], 'the literal id')
    assert.deepEqual(audienceSrt, [], 'the operator has no cues: neither has the audience')

    await openPresenter(page, ZEROS)
    await waitPlayingPast(page, 0.2)
    await page.waitForFunction(() => document.querySelector('[data-testid=audio]').currentTime > 0.2)
    assert.equal((await atRest(page, audience, t)).word.text, sung, '/online/7')
    assert.deepEqual(operatorSrt, ['/srt/007.srt', '/srt/7.srt'])
    assert.deepEqual(audienceSrt, ['/srt/7.srt'], 'the audience loads the operator\'s file')
    await context.close()
  })

  test('without the screens permission the window still opens, for the user to drag; closing it ends the projection', async () => {
    const { context, page } = await openOperator('denied')
    const audience = await startProjecting(page)
    const placed = await audience.evaluate(() => ({ x: screenX, w: outerWidth }))
    assert.ok(placed.x < 1600 && placed.w < 1280, `placed at ${JSON.stringify(placed)}`)
    await audience.getByTestId('title-card').or(audience.locator('.lyric-word')).first().waitFor()
    // Reloaded, it is still the projection; closed by the user, the projection ends.
    await audience.reload()
    await audience.getByTestId('title-card').or(audience.locator('.lyric-word')).first().waitFor()
    assert.equal(await page.getByRole('button', { name: 'Dejar de proyectar' }).count(), 1)
    await Promise.all([audience.waitForEvent('close'), audience.evaluate(() => window.close())])
    await page.getByRole('button', { name: 'Proyectar en otra pantalla' }).waitFor()
    assert.equal(await page.getByTestId('projection-preview').count(), 0)
    await context.close()
  })

  test('the audience page is never indexed and starts on the neutral screen', async () => {
    const html = await (await fetch(`${env.site.url}/proyeccion`)).text()
    assert.match(html, /<meta name="robots" content="noindex, nofollow">/)
    assert.match(html, /data-testid="audience-neutral"/)
    const context = await env.browser.newContext({ serviceWorkers: 'block' })
    const page = await context.newPage()
    await page.goto(`${env.site.url}/proyeccion`)
    await page.getByTestId('audience-neutral').waitFor()
    assert.equal(await page.getByRole('button').count(), 0, 'no controls')
    await context.close()
  })
})
