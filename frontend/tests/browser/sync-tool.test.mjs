// The timing tool on the built site, with a real recording playing: marking with the
// space bar produces the two files, which, dropped into the sources, become the shipped
// catalogue and lyric file.
import assert from 'node:assert/strict'
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { describe, test } from 'node:test'
import { readCatalogueSources } from '../../scripts/catalogue.mjs'
import { startAudioServer, startSiteWithAudio } from '../helpers/audio-server.mjs'
import { AUTOPLAY_ARGS, FRONTEND, SITE, collectErrors, readHymn, readSequence, setUp } from '../helpers/browser.mjs'


const wordsOf = (content) => content.split(/\r?\n/).flatMap((l) => l.trim().split(/\s+/)).filter(Boolean)

// The hymn with the fewest words to mark keeps the test short.
function smallestHymn() {
  let best
  for (let n = 1; n <= 613; n++) {
    const record = readHymn(n)
    const sequence = readSequence(n)
    const words = sequence.flatMap((entry) => {
      const verse = record.verses.find((v) => v.id === entry.verseId)
      const content = verse?.contents.find((c) => c.id === entry.verseContentId)
      return content ? wordsOf(content.content) : []
    })
    if (!best || words.length < best.words.length) best = { record, sequence, words }
  }
  return best
}

const env = setUp({
  start: async () => {
    const audio = await startAudioServer({ seconds: 30 })
    return { audio, site: await startSiteWithAudio({ root: SITE, audio }) }
  },
  args: AUTOPLAY_ARGS,
})

async function openTool() {
  const context = await env.browser.newContext({ locale: 'es-ES', serviceWorkers: 'block', acceptDownloads: true })
  const page = await context.newPage()
  const errors = collectErrors(page)
  await page.goto(`${env.site.url}/sincronizar`)
  await page.getByTestId('sync-card').waitFor()
  return { context, page, errors }
}

async function selectHymn(page, number) {
  await page.getByPlaceholder('Buscar himno por número o título...').fill(String(number))
  await page.getByTestId('sync-results').getByRole('option').first().click()
  await page.waitForFunction((n) => document.querySelector('[data-testid=sync-card]')?.textContent?.includes(String(n)), number)
}

describe('timing tool', () => {
  test('marking a hymn with the space bar while the recording plays gives both files', async () => {
    const hymn = smallestHymn()
    const { number } = hymn.record
    const { context, page, errors } = await openTool()
    await selectHymn(page, number)
    assert.match(await page.getByTestId('sync-counts').textContent(), new RegExp(`^\\s*${hymn.words.length} palabras · ${hymn.record.verses.length} estrofas\\s*$`))

    await page.getByTestId('sync-play').click()
    await page.waitForFunction(() => document.querySelector('audio').currentTime > 0.3)
    assert.equal(await page.getByTestId('sync-next-word').textContent(), hymn.words[0])

    // Mark every word, stepping back once with Backspace to check undo.
    for (let i = 0; i < hymn.words.length; i++) {
      await page.keyboard.press('Space')
      await page.waitForTimeout(40)
      if (i === 1) {
        await page.keyboard.press('Backspace')
        await page.keyboard.press('Space')
      }
    }
    await page.getByTestId('sync-done').waitFor()
    assert.equal((await page.getByTestId('sync-done').textContent()).trim(), '¡Listo! Todas las palabras marcadas.')
    assert.equal((await page.getByTestId('sync-word-count').textContent()).trim(), `Palabra ${hymn.words.length} de ${hymn.words.length}`)
    assert.equal((await page.getByTestId('sync-progress').textContent()).trim(), 'Progreso 100%')
    // Complete: further presses change nothing.
    await page.keyboard.press('Space')
    assert.equal((await page.getByTestId('sync-word-count').textContent()).trim(), `Palabra ${hymn.words.length} de ${hymn.words.length}`)

    const files = page.getByTestId('sync-files')
    assert.match(await files.textContent(), new RegExp(`public/srt/${number}\\.srt\\s*y\\s*data/sequences/${number}\\.sequence\\.json`))

    const [srtDownload] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: `Descargar ${number}.srt` }).click()])
    const [seqDownload] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: `Descargar ${number}.sequence.json` }).click()])
    assert.equal(srtDownload.suggestedFilename(), `${number}.srt`)
    assert.equal(seqDownload.suggestedFilename(), `${number}.sequence.json`)
    const srt = readFileSync(await srtDownload.path(), 'utf8')
    const sequenceText = readFileSync(await seqDownload.path(), 'utf8')

    // The lyric file: one cue per word, LF only, starts rising with the recording.
    assert.ok(!srt.includes('\r'))
    assert.ok(srt.endsWith('\n\n'))
    const cues = srt.trim().split('\n\n').map((block) => block.split('\n'))
    assert.deepEqual(cues.map((c) => c[2]), hymn.words)
    const starts = cues.map((c) => c[1].split(' --> ')[0])
    assert.ok(starts[0] > '00:00:00,300', `first mark ${starts[0]} lies in the playing recording`)
    assert.deepEqual([...starts].sort(), starts)
    // The sequence keeps ids and positions, with new timestamps from the marks.
    const sequence = JSON.parse(sequenceText)
    assert.equal(sequenceText, JSON.stringify(sequence, null, 2))
    assert.deepEqual(sequence.map((e) => [e.id, e.position, e.verseId, e.verseContentId]), hymn.sequence.map((e) => [e.id, e.position, e.verseId, e.verseContentId]))
    assert.deepEqual(sequence.map((e) => Object.keys(e)), sequence.map(() => ['id', 'position', 'timestamp', 'verseId', 'verseContentId']))
    assert.ok(sequence[0].timestamp > 0.3)

    // The text areas show the same texts.
    await page.getByText('Ver contenido generado').click()
    assert.equal(await page.locator('textarea').nth(0).inputValue(), srt)
    assert.equal(await page.locator('textarea').nth(1).inputValue(), sequenceText)

    // Preview: the recording restarts and the highlight follows the marks.
    await page.getByRole('button', { name: 'Vista previa' }).click()
    await page.getByTestId('sync-preview').waitFor()
    assert.equal(await page.getByTestId('sync-capture').count(), 0)
    await page.waitForFunction(() => document.querySelector('[data-state=done]'), null, { timeout: 15000 })
    await page.getByRole('button', { name: 'Volver a marcar' }).click()
    await page.getByTestId('sync-capture').waitFor()
    assert.equal((await page.getByTestId('sync-word-count').textContent()).trim(), `Palabra ${hymn.words.length} de ${hymn.words.length}`)

    // The recording came from the audio server as the sung track, asked for with CORS.
    assert.ok(env.audio.requests.some((r) => r.path.startsWith('/cantado/')))
    assert.deepEqual(errors, [])
    await context.close()

    dropIntoSourcesAndAssemble({ number, srt, sequenceText, words: hymn.words })
  })

  test('space in the search field types a blank and marks nothing; other keys are left to the field', async () => {
    const { context, page } = await openTool()
    const search = page.getByPlaceholder('Buscar himno por número o título...')
    await search.click()
    await page.keyboard.type('santo santo')
    await page.keyboard.press('Backspace')
    await page.keyboard.type('r p')
    assert.equal(await search.inputValue(), 'santo santr p')
    assert.match((await page.getByTestId('sync-word-count').textContent()).trim(), /^Palabra 0 de \d+$/)
    assert.equal(await page.getByTestId('sync-play').getAttribute('aria-label'), 'Reproducir (P)')

    // Outside the field: space marks, Backspace undoes, p plays.
    await page.locator('h1').click()
    await page.keyboard.press('Space')
    await page.keyboard.press('Space')
    assert.match((await page.getByTestId('sync-word-count').textContent()).trim(), /^Palabra 2 de/)
    await page.keyboard.press('Backspace')
    assert.match((await page.getByTestId('sync-word-count').textContent()).trim(), /^Palabra 1 de/)
    await page.keyboard.press('p')
    assert.equal(await page.getByTestId('sync-play').getAttribute('aria-label'), 'Pausar (P)')
    // The focused big button is not pressed by the space bar a second time.
    await page.getByTestId('sync-mark').focus()
    await page.keyboard.press('Space')
    assert.match((await page.getByTestId('sync-word-count').textContent()).trim(), /^Palabra 2 de/)
    await context.close()
  })
})

// An editor drops the two downloaded files into the sources: the build's assembly step
// ships the new sequence in the catalogue and the lyric file as it was downloaded.
function dropIntoSourcesAndAssemble({ number, srt, sequenceText, words }) {
  const root = mkdtempSync(join(tmpdir(), 'cantorio-sources-'))
  try {
    cpSync(join(FRONTEND, 'data'), join(root, 'data'), { recursive: true })
    mkdirSync(join(root, 'public', 'srt'), { recursive: true })
    writeFileSync(join(root, 'data', 'sequences', `${number}.sequence.json`), sequenceText)
    writeFileSync(join(root, 'public', 'srt', `${number}.srt`), srt)
    const { hymns, warnings } = readCatalogueSources(join(root, 'data'), { srtDir: join(root, 'public', 'srt') })
    const shipped = hymns.find((h) => h.number === number)
    assert.deepEqual(shipped.sequence, JSON.parse(sequenceText))
    assert.equal(shipped.hasSrt, true)
    assert.deepEqual(Object.keys(shipped).slice(-2), ['sequence', 'hasSrt'])
    assert.deepEqual(warnings.filter((w) => w.startsWith(`hymn ${number}:`)), [])
    assert.equal(srt.trim().split('\n\n').length, words.length)
  } finally {
    rmSync(root, { recursive: true, force: true })
  }
}
