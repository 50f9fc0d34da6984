// The presenter's two-level synchronisation over every shipped hymn and lyric file: the
// window rule must give (nearly) every screen exactly the cues of its own words, and the
// alignment must put each of those cues on the line where its word stands.
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { expect, test } from 'vitest'
// @ts-expect-error plain ES module
import { readCatalogueSources } from '../../scripts/catalogue.mjs'
import { splitLines, type Hymn } from '~/utils/hymns'
import { parseSrt } from '~/utils/player/parseSrt'
import { alignCuesToLines, slideAt, windowCues } from '~/utils/player/lyricSync'

const FRONTEND = join(__dirname, '..', '..')
const { hymns } = readCatalogueSources(join(FRONTEND, 'data')) as { hymns: Hymn[] }

test('window rule and alignment over the whole catalogue', () => {
  let screens = 0
  let exact = 0
  let unmapped = 0
  let cuesChecked = 0
  const misplaced: string[] = []
  const inexact: string[] = []

  for (const hymn of hymns) {
    const cues = parseSrt(readFileSync(join(FRONTEND, 'public', 'srt', `${hymn.number}.srt`), 'utf8'))
    const lastEnd = Math.max(...cues.map((c) => c.times.end).filter(Number.isFinite))
    // The cue of each word of each screen, in sequence order: known only when the file
    // has exactly one cue per sung word.
    const screenWords = hymn.sequence.map((_, m) => splitLines(slideAt(hymn, m + 1, lastEnd + 5)?.content ?? ''))
    const total = screenWords.reduce((n, lines) => n + lines.flat().length, 0)
    let next = 0
    for (let m = 0; m < hymn.sequence.length; m++) {
      screens++
      const slide = slideAt(hymn, m + 1, lastEnd + 5)!
      const lines = screenWords[m]!
      const own = lines.flat().length
      const first = next
      next += own
      if (total !== cues.length) {
        unmapped++
        continue
      }
      const got = windowCues(cues, slide.sequence)
      const want = cues.slice(first, first + own)
      if (got.length !== want.length || got.some((c, i) => c !== want[i])) {
        inexact.push(`${hymn.number}#${m + 1}`)
        continue
      }
      exact++
      const wantLines = lines.flatMap((line, li) => line.map(() => li))
      const placed = alignCuesToLines(got, slide.content)
      cuesChecked += got.length
      placed.forEach((line, i) => {
        if (line !== wantLines[i]) misplaced.push(`${hymn.number}#${m + 1} cue ${got[i]!.id} "${got[i]!.text}": line ${line}, not ${wantLines[i]}`)
      })
    }
  }

  console.log(`[lyric sync] ${hymns.length} hymns, ${screens} screens: ${exact} with exactly their own cues, `
    + `${inexact.length} other, ${unmapped} in files whose cues are not one per word; `
    + `${cuesChecked} cues aligned, ${misplaced.length} on a wrong line`)
  if (inexact.length) console.log(`[lyric sync] screens without exactly their cues: ${inexact.slice(0, 20).join(' ')}`)

  expect(hymns).toHaveLength(613)
  expect(exact / screens).toBeGreaterThanOrEqual(0.99)
  expect(misplaced).toEqual([])
})
