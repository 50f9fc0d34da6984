// Assembles the catalogue served at /data/himnos.json from its sources:
//   data/hymns/<n>.json               a hymn record without `sequence`
//   data/sequences/<n>.sequence.json  its sequence, as the timing tool writes it
// The sequence is placed right after `verses`, as the catalogue orders its fields.

import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'

function readJson(path) {
  // A file saved by an editor may start with a byte-order mark.
  return JSON.parse(readFileSync(path, 'utf8').replace(/^\uFEFF/, ''))
}

export function readCatalogueSources(dataDir) {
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
    const hymn = {}
    for (const [key, value] of Object.entries(record)) {
      if (key === 'sequence') continue
      hymn[key] = value
      if (key === 'verses') hymn.sequence = sequence
    }
    if (!('sequence' in hymn)) hymn.sequence = sequence
    return hymn
  })
  return { hymns, warnings }
}

// Compact UTF-8 JSON: `generatedAt` (ISO 8601, UTC, milliseconds) then `hymns`.
export function serializeCatalogue(hymns, date = new Date()) {
  return JSON.stringify({ generatedAt: date.toISOString(), hymns })
}
