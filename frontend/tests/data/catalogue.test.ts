// Invariants of the shipped catalogue and lyric files, checked on the committed sources.
// They hold for the generated sample and must hold for the real hymnal when it replaces it.
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { describe, expect, test } from 'vitest'
// @ts-expect-error plain ES module
import { readCatalogueSources, serializeCatalogue } from '../../scripts/catalogue.mjs'
import { splitLines, type Hymn } from '~/utils/hymns'

const FRONTEND = join(__dirname, '..', '..')
const DATA = join(FRONTEND, 'data')
const SRT = join(FRONTEND, 'public', 'srt')
const WHOLE_SECOND_HYMNS = [219, 281, 312, 331]

const { hymns, warnings } = readCatalogueSources(DATA) as { hymns: Hymn[], warnings: string[] }
const srtFiles = new Map<number, Buffer>(
  readdirSync(SRT).filter((f) => /^\d+\.srt$/.test(f)).map((f) => [Number.parseInt(f, 10), readFileSync(join(SRT, f))]),
)
const decimals = (n: number) => (String(n).split('.')[1] ?? '').length
const isWhole = (n: number) => Number.isInteger(n)
const sungWords = (h: Hymn) => h.sequence.flatMap((e) => {
  const content = h.verses.find((v) => v.id === e.verseId)?.contents.find((c) => c.id === e.verseContentId)?.content ?? ''
  return splitLines(content).flat()
})

describe('catalogue records', () => {
  test('613 hymns, every one with its sequence file, id = number = 1..613 in order', () => {
    expect(warnings).toEqual([])
    expect(hymns).toHaveLength(613)
    hymns.forEach((h, i) => {
      expect(h.number).toBe(i + 1)
      expect(h.id).toBe(h.number)
    })
  })

  test('assembled file: compact UTF-8 JSON, generatedAt (ISO, UTC, ms) then hymns', () => {
    const text: string = serializeCatalogue(hymns, new Date(Date.UTC(2025, 1, 21, 10, 4, 5, 67)))
    expect(text.startsWith('{"generatedAt":"2025-02-21T10:04:05.067Z","hymns":[{"id":1,')).toBe(true)
    expect(text).not.toMatch(/\n/)
    expect(JSON.parse(text).hymns).toEqual(hymns)
  })

  test('fields, their order and their forms', () => {
    const problems: string[] = []
    for (const h of hymns) {
      const keys = Object.keys(h)
      const expected = ['id', 'number', 'title', 'mp3Url', 'mp3UrlInstr', 'mp3Filename', 'hasAcapella',
        ...('bibleReference' in h ? ['bibleReference'] : []), 'verses', 'sequence', 'hasSrt']
      if (keys.join() !== expected.join()) problems.push(`${h.number}: fields ${keys.join()}`)
      if (h.title.length < 5 || h.title.length > 41 || h.title !== h.title.trim()) problems.push(`${h.number}: title ${JSON.stringify(h.title)}`)
      for (const url of [h.mp3Url, h.mp3UrlInstr]) {
        if (!/^https:\/\/[^/]+\/uc\?export=download&id=[\w-]+$/.test(url ?? '')) problems.push(`${h.number}: url ${url}`)
      }
      const prefix = `${String(h.number).padStart(3, '0')} - `
      if (!h.mp3Filename?.startsWith(prefix) || !/^[\x20-\x7E]+\.mp3$/.test(h.mp3Filename) || /[¡!¿?]/.test(h.mp3Filename)) {
        problems.push(`${h.number}: file name ${h.mp3Filename}`)
      }
      if (typeof h.hasAcapella !== 'boolean') problems.push(`${h.number}: hasAcapella`)
      if (h.hasSrt !== true || !srtFiles.has(h.number)) problems.push(`${h.number}: lyric file`)
      if ('bibleReference' in h && !(typeof h.bibleReference === 'string' && h.bibleReference.length >= 8 && h.bibleReference.length <= 21
        && /^(\d )?\p{Lu}\p{Ll}+ \d+:\d+(-\d+)?$/u.test(h.bibleReference))) problems.push(`${h.number}: reference ${h.bibleReference}`)
    }
    expect(problems).toEqual([])
    expect(hymns.filter((h) => 'bibleReference' in h)).toHaveLength(85)
    expect(hymns.filter((h) => h.mp3Filename !== `${String(h.number).padStart(3, '0')} - ${h.title.normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/[¡!¿?]/g, '').trim()}.mp3`).length).toBeLessThanOrEqual(12)
  })

  test('verses and screens of text', () => {
    const problems: string[] = []
    const verseIds: number[] = []
    const contentIds = new Set<number>()
    let emptyVerses = 0
    for (const h of hymns) {
      if (h.verses.length < 1 || h.verses.length > 6) problems.push(`${h.number}: ${h.verses.length} verses`)
      const numbers = h.verses.map((v) => v.number)
      if (numbers.join() !== [...numbers].sort((a, b) => a - b).join() || new Set(numbers).size !== numbers.length || numbers.some((n) => n < 0 || n > 5)) {
        problems.push(`${h.number}: verse numbers ${numbers}`)
      }
      for (const v of h.verses) {
        verseIds.push(v.id)
        if (Object.keys(v).join() !== 'id,number,contents') problems.push(`${h.number}: verse fields`)
        if (v.contents.length === 0) emptyVerses++
        if (v.contents.length > 4) problems.push(`${h.number}: ${v.contents.length} contents`)
        for (const c of v.contents) {
          if (contentIds.has(c.id)) problems.push(`content id ${c.id} repeated`)
          contentIds.add(c.id)
          const lines = c.content.split(/\r?\n/)
          if (lines.length < 1 || lines.length > 6 || lines.some((l) => !l || l !== l.trim() || /\s\s|\t/.test(l))) {
            problems.push(`${h.number}: content ${c.id} ${JSON.stringify(c.content)}`)
          }
        }
      }
    }
    expect(problems).toEqual([])
    expect(emptyVerses).toBeLessThanOrEqual(2)
    // Verse ids run 1..N with no gap, in catalogue order.
    expect(verseIds).toEqual(verseIds.map((_, i) => i + 1))
  })

  test('sequences: positions, times, references and coverage', () => {
    const problems: string[] = []
    const ids = new Set<number>()
    let swapped = 0
    for (const h of hymns) {
      const seq = h.sequence
      if (seq.length < 1 || seq.length > 16) problems.push(`${h.number}: ${seq.length} entries`)
      const whole = WHOLE_SECOND_HYMNS.includes(h.number)
      let swappedHere = false
      seq.forEach((e, i) => {
        const keys = Object.keys(e).join()
        if (keys === 'id,position,timestamp,verseContentId,verseId') swappedHere = true
        else if (keys !== 'id,position,timestamp,verseId,verseContentId') problems.push(`${h.number}: entry fields ${keys}`)
        if (ids.has(e.id)) problems.push(`sequence id ${e.id} repeated`)
        ids.add(e.id)
        if (e.position !== i + 1) problems.push(`${h.number}: position ${e.position} at ${i + 1}`)
        if (typeof e.timestamp !== 'number' || decimals(e.timestamp) > 3) problems.push(`${h.number}: timestamp ${e.timestamp}`)
        if (isWhole(e.timestamp) !== whole) problems.push(`${h.number}: ${whole ? 'fractional' : 'whole-second'} timestamp ${e.timestamp}`)
        if (i > 0) {
          const gap = e.timestamp - seq[i - 1]!.timestamp
          if (gap < 0.66 - 1e-9 || gap > 58.5 + 1e-9) problems.push(`${h.number}: gap ${gap} before position ${e.position}`)
        }
        const verse = h.verses.find((v) => v.id === e.verseId)
        if (!verse?.contents.some((c) => c.id === e.verseContentId)) problems.push(`${h.number}: entry ${e.id} resolves to nothing`)
      })
      if (swappedHere) swapped++
      if (seq[0] && (seq[0].timestamp < 2.3 || seq[0].timestamp > 50.06)) problems.push(`${h.number}: starts at ${seq[0].timestamp}`)
      if (seq.at(-1)!.timestamp > 320.02) problems.push(`${h.number}: ends at ${seq.at(-1)!.timestamp}`)
      for (const v of h.verses) {
        for (const c of v.contents) {
          if (!seq.some((e) => e.verseId === v.id && e.verseContentId === c.id)) problems.push(`${h.number}: content ${c.id} never sung`)
        }
      }
    }
    expect(problems).toEqual([])
    expect(swapped).toBe(4)
  })
})

describe('lyric files', () => {
  const CUE = /^(\d+)\r\n(\d\d):(\d\d):(\d\d),(\d\d\d) --> (\d\d):(\d\d):(\d\d),(\d\d\d)\r\n([^\r\n]+)$/
  const seconds = (h: string, m: string, s: string, ms: string) => Number(h) * 3600 + Number(m) * 60 + Number(s) + Number(ms) / 1000

  const parsed = new Map<number, { start: number, text: string }[]>()
  let withBom = 0
  let withExtraLine = 0
  const formatProblems: string[] = []
  for (const [n, bytes] of srtFiles) {
    let text = bytes.toString('utf8')
    if (text.startsWith('\uFEFF')) {
      withBom++
      text = text.slice(1)
    }
    if (/(^|[^\r])\n/.test(text)) formatProblems.push(`${n}: LF without CR`)
    if (text.endsWith('\r\n\r\n')) {
      withExtraLine++
      text = text.slice(0, -2)
    }
    if (!text.endsWith('\r\n')) formatProblems.push(`${n}: no final line end`)
    const blocks = text.slice(0, -2).split('\r\n\r\n')
    const cues = blocks.map((block, i) => {
      const m = CUE.exec(block)
      if (!m || Number(m[1]) !== i + 1) {
        formatProblems.push(`${n}: cue ${i + 1} ${JSON.stringify(block.slice(0, 60))}`)
        return { start: Number.NaN, text: '' }
      }
      return { start: seconds(m[2]!, m[3]!, m[4]!, m[5]!), text: m[10]! }
    })
    parsed.set(n, cues)
  }

  test('one file per hymn, UTF-8, CR LF, numbered cues of three lines, 14 to 267 cues', () => {
    expect([...srtFiles.keys()].sort((a, b) => a - b)).toEqual(hymns.map((h) => h.number))
    expect(formatProblems).toEqual([])
    for (const [n, bytes] of srtFiles) expect(new TextDecoder('utf-8', { fatal: true }).decode(bytes), `${n}`).toBeTruthy()
    const counts = [...parsed.values()].map((c) => c.length)
    expect(Math.min(...counts)).toBeGreaterThanOrEqual(14)
    expect(Math.max(...counts)).toBeLessThanOrEqual(267)
    expect(withBom).toBe(3)
    expect(withExtraLine).toBe(3)
  })

  test('one cue per sung word, in sequence order, each screen starting just after its timestamp', () => {
    const mismatched: number[] = []
    const problems: string[] = []
    for (const h of hymns) {
      const cues = parsed.get(h.number)!
      const words = sungWords(h)
      if (cues.map((c) => c.text).join(' ') !== words.join(' ')) {
        mismatched.push(h.number)
        continue
      }
      const whole = WHOLE_SECOND_HYMNS.includes(h.number)
      let at = 0
      for (const e of h.sequence) {
        const content = h.verses.find((v) => v.id === e.verseId)!.contents.find((c) => c.id === e.verseContentId)!.content
        const lead = cues[at]!.start - e.timestamp
        const [lo, hi] = whole ? [-0.1, 1.3] : [0, 0.021]
        if (lead < lo - 1e-6 || lead > hi + 1e-6) problems.push(`${h.number}: position ${e.position} cue starts ${lead.toFixed(3)} s after it`)
        at += splitLines(content).flat().length
      }
      for (let i = 1; i < cues.length; i++) {
        if (cues[i]!.start < cues[i - 1]!.start) problems.push(`${h.number}: cue ${i + 1} starts before cue ${i}`)
      }
      if (cues[0]!.start < 2.3 || cues[0]!.start > 50.1) problems.push(`${h.number}: first cue at ${cues[0]!.start}`)
    }
    // The real hymnal has three files that lack a word or two; none may be worse.
    expect(mismatched.length).toBeLessThanOrEqual(3)
    expect(problems).toEqual([])
  })
})

describe('sample generator', () => {
  // Two runs of the generator, each writing some 1,800 files: seconds on a busy 2-core machine.
  test('is deterministic, and the committed sample is exactly its output', { timeout: 60000 }, () => {
    const script = join(FRONTEND, '..', 'tools', 'sample-catalogue', 'generate.mjs')
    const dirs = [mkdtempSync(join(tmpdir(), 'cantorio-sample-')), mkdtempSync(join(tmpdir(), 'cantorio-sample-'))]
    try {
      for (const d of dirs) execFileSync(process.execPath, [script, d], { stdio: 'ignore' })
      const files = ['data/hymns/1.json', 'data/hymns/613.json', 'data/sequences/219.sequence.json', 'public/srt/17.srt', 'public/srt/333.srt']
      for (const f of files) expect(readFileSync(join(dirs[0]!, f)).equals(readFileSync(join(dirs[1]!, f))), f).toBe(true)
      // When the committed data is the sample (not a real hymnal), it must be untouched.
      const isSample = readFileSync(join(dirs[0]!, 'data/hymns/1.json')).equals(readFileSync(join(DATA, 'hymns/1.json')))
      if (isSample) {
        for (const sub of ['data/hymns', 'data/sequences', 'public/srt']) {
          for (const f of readdirSync(join(dirs[0]!, sub))) {
            expect(readFileSync(join(dirs[0]!, sub, f)).equals(readFileSync(join(FRONTEND, sub, f))), `${sub}/${f}`).toBe(true)
          }
        }
      }
    } finally {
      for (const d of dirs) rmSync(d, { recursive: true, force: true })
    }
  })
})
