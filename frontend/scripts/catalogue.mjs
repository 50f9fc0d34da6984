// Assembles the catalogue served at /data/himnos.json (and each hymn's record on its own,
// /data/himnos/<id>.json) from its sources:
//   data/hymns/<n>.json               a hymn record without `sequence`
//   data/sequences/<n>.sequence.json  its sequence, as the timing tool writes it
//   public/srt/<n>.srt                its word-timed lyric file (when `srtDir` is given,
//                                     `hasSrt` says whether it is there)
// The sequence is placed right after `verses`, as the catalogue orders its fields.
// An editor who times a hymn with /sincronizar drops its two downloaded files into
// data/sequences/ and public/srt/; the next build ships them.

import { existsSync, readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'

function readJson(path) {
  // A file saved by an editor may start with a byte-order mark.
  return JSON.parse(readFileSync(path, 'utf8').replace(/^\uFEFF/, ''))
}

/** What is wrong with a hymn's sequence, as readable sentences; empty when nothing is. */
export function sequenceProblems(record, sequence) {
  if (!Array.isArray(sequence)) return ['the sequence is not a list']
  const problems = []
  sequence.forEach((entry, i) => {
    const verse = record.verses?.find((v) => v.id === entry?.verseId)
    if (!verse) problems.push(`entry ${i + 1}: verse ${entry?.verseId} is not in this hymn`)
    else if (!verse.contents?.some((c) => c.id === entry.verseContentId)) problems.push(`entry ${i + 1}: screen ${entry.verseContentId} is not in verse ${entry.verseId}`)
    if (entry?.position !== i + 1) problems.push(`entry ${i + 1}: position ${entry?.position}, expected ${i + 1}`)
    if (typeof entry?.timestamp !== 'number' || !Number.isFinite(entry.timestamp)) problems.push(`entry ${i + 1}: timestamp is not a number`)
    else if (i > 0 && !(entry.timestamp > sequence[i - 1]?.timestamp)) problems.push(`entry ${i + 1}: timestamp ${entry.timestamp} does not follow ${sequence[i - 1]?.timestamp}`)
  })
  return problems
}

export function readCatalogueSources(dataDir, { srtDir } = {}) {
  const hymnsDir = join(dataDir, 'hymns')
  const sequencesDir = join(dataDir, 'sequences')
  const records = readdirSync(hymnsDir)
    .filter((f) => /^\d+\.json$/.test(f))
    .map((f) => readJson(join(hymnsDir, f)))
    .sort((a, b) => a.number - b.number)
  const warnings = []
  const hymns = records.map((record) => {
    let sequence = []
    try {
      sequence = readJson(join(sequencesDir, `${record.number}.sequence.json`))
    } catch (err) {
      warnings.push(`hymn ${record.number}: no usable sequence file (${err.code ?? err.message})`)
    }
    for (const problem of sequenceProblems(record, sequence)) warnings.push(`hymn ${record.number}: ${problem}`)
    const hymn = {}
    for (const [key, value] of Object.entries(record)) {
      if (key === 'sequence') continue
      hymn[key] = value
      if (key === 'verses') hymn.sequence = sequence
    }
    if (!('sequence' in hymn)) hymn.sequence = sequence
    if (srtDir) {
      // Kept in its place when the record has the field, else added last.
      hymn.hasSrt = existsSync(join(srtDir, `${record.number}.srt`))
    }
    return hymn
  })
  return { hymns, warnings }
}

/**
 * Each hymn's record on its own, as the catalogue holds it (compact UTF-8 JSON), by file
 * name `<id>.json`: a page showing one hymn loads only that.
 */
export function hymnRecordFiles(hymns) {
  return Object.fromEntries(hymns.map((hymn) => [`${hymn.id}.json`, JSON.stringify(hymn)]))
}

// Compact UTF-8 JSON: `generatedAt` (ISO 8601, UTC, milliseconds) then `hymns`.
export function serializeCatalogue(hymns, date = new Date()) {
  return JSON.stringify({ generatedAt: date.toISOString(), hymns })
}
