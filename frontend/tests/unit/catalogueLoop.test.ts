// The loop from the timing tool back to the shipped catalogue: the two downloaded files,
// dropped into data/sequences/ and public/srt/, are what the next build assembles.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterEach, beforeEach, describe, expect, test } from 'vitest'
// @ts-expect-error plain ES module of the build
import { readCatalogueSources, sequenceProblems } from '../../scripts/catalogue.mjs'
import type { Hymn } from '~/utils/hymns'
import { buildSequenceJson, buildSrt, buildWordList } from '~/utils/syncTool'

const record = {
  id: 3,
  number: 3,
  title: 'Himno de prueba',
  mp3Filename: '003 - Himno de prueba.mp3',
  hasAcapella: true,
  verses: [
    { id: 1, number: 0, contents: [{ id: 1, content: 'Coro del himno' }] },
    { id: 2, number: 1, contents: [{ id: 2, content: 'Primera\r\nestrofa' }] },
  ],
  hasSrt: false,
}

let root: string
beforeEach(() => {
  root = mkdtempSync(join(tmpdir(), 'cantorio-loop-'))
  for (const dir of ['data/hymns', 'data/sequences', 'public/srt']) mkdirSync(join(root, dir), { recursive: true })
  writeFileSync(join(root, 'data/hymns/3.json'), JSON.stringify(record, null, 2))
})
afterEach(() => rmSync(root, { recursive: true, force: true }))

const assemble = () => readCatalogueSources(join(root, 'data'), { srtDir: join(root, 'public/srt') })

describe('timed hymn to catalogue', () => {
  test('a hymn without files ships with an empty sequence, no lyric file, and a warning', () => {
    const { hymns, warnings } = assemble()
    expect(hymns[0].sequence).toEqual([])
    expect(hymns[0].hasSrt).toBe(false)
    expect(warnings).toEqual([expect.stringMatching(/^hymn 3: no usable sequence file/)])
  })

  test('the tool\'s two files, dropped in place, become its sequence and its lyric file', () => {
    const words = buildWordList({ ...record, sequence: [] } as unknown as Hymn)
    const marks = words.map((_, i) => 4000 + i * 450)
    writeFileSync(join(root, 'data/sequences/3.sequence.json'), buildSequenceJson(words, marks))
    writeFileSync(join(root, 'public/srt/3.srt'), buildSrt(words, marks, 0))
    const { hymns, warnings } = assemble()
    expect(warnings).toEqual([])
    expect(Object.keys(hymns[0])).toEqual(['id', 'number', 'title', 'mp3Filename', 'hasAcapella', 'verses', 'sequence', 'hasSrt'])
    expect(hymns[0].sequence).toEqual([
      { id: 1, position: 1, timestamp: 4, verseId: 1, verseContentId: 1 },
      { id: 2, position: 2, timestamp: 5.35, verseId: 2, verseContentId: 2 },
    ])
    expect(hymns[0].hasSrt).toBe(true)
  })
})

describe('sequence checks', () => {
  test.each([
    ['a sound sequence', [{ id: 1, position: 1, timestamp: 1, verseId: 2, verseContentId: 2 }, { id: 2, position: 2, timestamp: 2.5, verseId: 1, verseContentId: 1 }], []],
    ['a verse of another hymn', [{ id: 1, position: 1, timestamp: 1, verseId: 9, verseContentId: 2 }], ['entry 1: verse 9 is not in this hymn']],
    ['a screen of another verse', [{ id: 1, position: 1, timestamp: 1, verseId: 1, verseContentId: 2 }], ['entry 1: screen 2 is not in verse 1']],
    ['a gap in positions', [{ id: 1, position: 2, timestamp: 1, verseId: 1, verseContentId: 1 }], ['entry 1: position 2, expected 1']],
    ['marks out of order', [{ id: 1, position: 1, timestamp: 3, verseId: 1, verseContentId: 1 }, { id: 2, position: 2, timestamp: 2, verseId: 2, verseContentId: 2 }], ['entry 2: timestamp 2 does not follow 3']],
    ['not a list', {}, ['the sequence is not a list']],
  ])('%s', (_name, sequence, problems) => {
    expect(sequenceProblems(record, sequence)).toEqual(problems)
  })
})
