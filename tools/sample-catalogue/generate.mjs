#!/usr/bin/env node
// Writes the sample hymnal that ships until the owner drops in the real one:
//   frontend/data/hymns/<n>.json               one hymn record without its sequence
//   frontend/data/sequences/<n>.sequence.json  the sequence, as the timing tool writes it
//   frontend/public/srt/<n>.srt                the word-timed lyric file
// The wording is our own, built from devotional phrases by a seeded generator, so every
// run writes the same bytes. Usage: node tools/sample-catalogue/generate.mjs [frontendDir]

import { mkdirSync, writeFileSync } from 'node:fs'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const HERE = dirname(fileURLToPath(import.meta.url))
const FRONTEND = resolve(process.argv[2] ?? join(HERE, '..', '..', 'frontend'))

const SEED = 0x43a17e5
const HYMN_COUNT = 613
const BIBLE_REFERENCE_COUNT = 85
// Hymns timed by hand to whole seconds only.
const WHOLE_SECOND_HYMNS = new Set([219, 281, 312, 331])
// Hymns whose sequence entries write verseContentId before verseId.
const SWAPPED_KEY_HYMNS = new Set([57, 138, 404, 587])
// Hymns whose recording file name is worded or capitalised differently from the title.
const FILENAME_VARIANT_HYMNS = new Set([12, 99, 250, 377, 461])
const BOM_HYMNS = new Set([17, 208, 590])
const TRAILING_BLANK_LINE_HYMNS = new Set([44, 333, 512])

// mulberry32: small, fast and identical on every platform.
function makeRandom(seed) {
  let a = seed >>> 0
  return () => {
    a = (a + 0x6d2b79f5) >>> 0
    let t = a
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}
const random = makeRandom(SEED)
const int = (lo, hi) => lo + Math.floor(random() * (hi - lo + 1))
const pick = (list) => list[Math.floor(random() * list.length)]
function weighted(pairs) {
  const total = pairs.reduce((s, [, w]) => s + w, 0)
  let r = random() * total
  for (const [value, w] of pairs) {
    r -= w
    if (r < 0) return value
  }
  return pairs[pairs.length - 1][0]
}
function shuffle(list) {
  const out = list.slice()
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1))
    ;[out[i], out[j]] = [out[j], out[i]]
  }
  return out
}

// ---------------------------------------------------------------- wording

const NAMES = ['Señor', 'Jesús', 'Cristo', 'Padre', 'Rey eterno', 'Dios de amor', 'buen Pastor',
  'Redentor', 'Salvador', 'Maestro', 'Dios fiel', 'Cordero santo']
const CLAUSES = ['tu gracia me sostiene', 'tu luz alumbra mi camino', 'tu amor no tiene fin',
  'tu palabra es mi canción', 'tu mano guía mi andar', 'en ti descansa mi alma',
  'mi corazón te alaba', 'tu paz inunda mi ser', 'tu voz me llama hoy', 'tu cruz me da perdón',
  'tu fuerza es mi sostén', 'tu fidelidad me cubre', 'contigo no temeré', 'mi esperanza está en ti',
  'tu Espíritu me consuela', 'tu reino vendrá en gloria', 'a ti elevo mi oración',
  'tu misericordia es nueva cada día', 'en tus manos pongo mi vida entera']
const EXCLAIMS = ['¡Santo es el Cordero!', '¡Aleluya, gloria a Dios!', '¡Cristo vive y reina!',
  '¡Cantad al Rey de reyes!', '¡Gloria, gloria al Señor!', '¡Alabad su santo nombre!',
  '¡Qué grande es su bondad!', '¡Bendito sea el Señor!', '¡Hosanna en las alturas!',
  '¡Él es nuestra salvación!', '¡Oh, qué amor tan profundo!', '¡Despertad, que ya viene el día!']
const QUESTIONS = ['¿Quién como tú, Señor?', '¿A quién iremos sino a ti?',
  '¿Quién podrá apartarme de tu amor?', '¿Cómo no cantar tu bondad?',
  '¿Dónde hallaré la paz sino en ti?', '¿Qué daré al Señor por su amor?',
  '¿Por qué temer si él está aquí?']
const PLAIN = ['cantaremos con gozo en tu presencia,', 'y en la noche oscura brilla tu verdad;',
  'los cielos cuentan tu poder.', 'mi vida entera quiero darte hoy,', 'caminaré confiado en tu promesa,',
  'las naciones verán tu salvación.', 'en la tormenta tú eres mi refugio;', 'por siempre alabaré tu nombre.',
  'con alegría vengo ante tu altar,', 'la tierra entera canta tu bondad.', 'aunque el camino sea largo y áspero,',
  'tu amor me alcanzó cuando me perdí.', 'hermanos, unidos elevemos la voz,', 'el día nuevo anuncia tu venida,',
  'las montañas y los mares te obedecen.', 'en tu regazo hallo calma y perdón.',
  'nuestra ofrenda sea un canto de fe,', 'y la esperanza florece en el desierto.',
  'junto al río de la vida beberé,', 'pasará la noche y vendrá el amanecer;',
  'y aunque el mundo entero se levante, no temeré,', 'su bandera sobre mí es amor.',
  'la senda estrecha lleva a tu morada,', 'mi alma tiene sed del Dios viviente;',
  'con corazón sincero te seguiré,', 'ni la muerte ni la vida me separarán de ti.',
  'en el valle de sombra tú me acompañas,', 'el peregrino canta al ver su hogar.']

const TITLE_HEADS = ['Canto', 'Luz', 'Himno', 'Promesa', 'Río', 'Roca', 'Senda', 'Alabanza', 'Gracia',
  'Paz', 'Esperanza', 'Llamado', 'Gozo', 'Refugio', 'Amanecer', 'Fuente', 'Corona', 'Victoria',
  'Canción', 'Plegaria', 'Mañana', 'Cántico']
const TITLE_TAILS = ['de mi alma', 'eterna', 'del Calvario', 'de Sion', 'celestial', 'del Redentor',
  'en la tormenta', 'de la mañana', 'sin fin', 'junto al mar', 'de los redimidos', 'de mi Pastor',
  'del Rey', 'para el peregrino', 'en el valle', 'de la cruz', 'de Belén', 'en el desierto',
  'de gratitud', 'del corazón', 'a media noche', 'de la montaña']
const TITLE_ATTRS = ['mi Pastor', 'mi refugio', 'mi canción', 'fiel amigo', 'luz del mundo',
  'Rey de gloria', 'mi esperanza', 'roca eterna', 'fuente de vida', 'mi Señor']

function capitalise(text) {
  return text.charAt(0).toUpperCase() + text.slice(1)
}

function makeTitle() {
  const kind = weighted([['head', 60], ['name', 22], ['exclaim', 7], ['question', 5], ['clause', 6]])
  switch (kind) {
    case 'head': return `${pick(TITLE_HEADS)} ${pick(TITLE_TAILS)}`
    case 'name': return `${capitalise(pick(NAMES))}, ${pick(TITLE_ATTRS)}`
    case 'exclaim': return pick(EXCLAIMS)
    case 'question': return pick(QUESTIONS)
    default: return `Oh ${pick(NAMES)}, ${pick(CLAUSES)}`
  }
}

function makeLine() {
  const kind = weighted([['plain', 45], ['call', 25], ['exclaim', 18], ['question', 12]])
  switch (kind) {
    case 'plain': return capitalise(pick(PLAIN))
    case 'call': return `Oh ${pick(NAMES)}, ${pick(CLAUSES)}${pick([',', '.', ';', ''])}`
    case 'exclaim': return pick(EXCLAIMS)
    default: return pick(QUESTIONS)
  }
}

const BOOKS = ['Juan', 'Salmos', 'Isaías', 'Mateo', 'Romanos', 'Efesios', 'Filipenses', 'Hebreos',
  'Lucas', 'Éxodo', 'Josué', 'Apocalipsis', 'Marcos', 'Gálatas', 'Proverbios']
const NUMBERED_BOOKS = ['Corintios', 'Pedro', 'Timoteo', 'Juan', 'Tesalonicenses', 'Samuel']

function makeBibleReference() {
  for (;;) {
    const book = random() < 0.25 ? `${int(1, 2)} ${pick(NUMBERED_BOOKS)}` : pick(BOOKS)
    const chapter = int(1, 40)
    const verse = int(1, 30)
    const ref = random() < 0.4 ? `${book} ${chapter}:${verse}-${verse + int(1, 8)}` : `${book} ${chapter}:${verse}`
    if (ref.length >= 8 && ref.length <= 21) return ref
  }
}

// Plain ASCII for recording file names: accents and ñ folded, ¡ ! ¿ ? dropped.
function asciiTitle(title) {
  return title.normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/[¡!¿?]/g, '').replace(/\s+/g, ' ').trim()
}

function driveId() {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_'
  let s = '1'
  for (let i = 0; i < 32; i++) s += alphabet[Math.floor(random() * alphabet.length)]
  return s
}

const words = (content) => content.split(/\r?\n/).flatMap((line) => line.trim().split(/\s+/)).filter(Boolean)

// ---------------------------------------------------------------- structure

let nextVerseId = 1
let nextContentId = 1
let nextSequenceId = 1

function contentCount() {
  return weighted([[1, 58], [2, 32], [3, 7], [4, 3]])
}

function makeContent(lineCount) {
  const lines = []
  while (lines.length < lineCount) {
    const line = makeLine()
    if (!lines.includes(line)) lines.push(line)
  }
  return lines
}

// Draws one hymn's verses and the order they are sung in, retrying until it fits the
// catalogue's bounds (1 to 16 screens sung, 14 to 267 words sung).
function drawShape() {
  for (;;) {
    const shape = weighted([['refrain-stanzas', 52], ['stanzas', 42], ['refrain', 6]])
    const stanzas = shape === 'refrain' ? 0 : int(1, shape === 'stanzas' ? 5 : 4)
    const verses = []
    if (shape !== 'stanzas') verses.push({ number: 0, screens: contentCount() })
    for (let s = 1; s <= stanzas; s++) verses.push({ number: s, screens: contentCount() })
    for (const v of verses) v.lines = Array.from({ length: v.screens }, () => weighted([[1, 4], [2, 30], [3, 28], [4, 30], [5, 6], [6, 2]]))

    const refrain = verses.find((v) => v.number === 0)
    const order = []
    if (shape === 'refrain') {
      const times = int(1, 2)
      for (let t = 0; t < times; t++) order.push(refrain)
    } else {
      for (const v of verses.filter((x) => x.number > 0)) {
        order.push(v)
        if (refrain) order.push(refrain)
      }
    }
    const screens = order.reduce((n, v) => n + v.screens, 0)
    if (screens < 1 || screens > 16) continue
    const sungLines = order.reduce((n, v) => n + v.lines.reduce((a, b) => a + b, 0), 0)
    // About six words a line; the exact bound is checked again once the words exist.
    if (sungLines * 6 > 250 || sungLines * 6 < 18) continue
    return { verses, order }
  }
}

function pad3(n) {
  return String(n).padStart(3, '0')
}

function srtTime(ms) {
  const h = Math.floor(ms / 3600000)
  const m = Math.floor((ms % 3600000) / 60000)
  const s = Math.floor((ms % 60000) / 1000)
  const r = ms % 1000
  return `${String(h).padStart(2, '0')}:${String(m).padStart(2, '0')}:${String(s).padStart(2, '0')},${String(r).padStart(3, '0')}`
}

// Places every screen and word of the sung order on the recording's time line (milliseconds).
function drawTiming(number, screens) {
  const whole = WHOLE_SECOND_HYMNS.has(number)
  // Most hymns were timed on a grid of hundredths; a few keep every millisecond.
  const grid = whole ? 1000 : random() < 0.85 ? 10 : 1
  for (;;) {
    const wordMs = 10 * int(32, 55)
    let ts = grid * Math.ceil(int(2300, whole ? 40000 : 50000) / grid)
    const placed = []
    let ok = true
    for (let i = 0; i < screens.length; i++) {
      if (!whole && ts % 1000 === 0) ts += grid * int(1, 9)
      const offset = whole ? 10 * int(10, 125) : 20
      const first = ts + offset
      const n = screens[i].words.length
      const starts = Array.from({ length: n }, (_, k) => first + k * wordMs)
      placed.push({ ts, starts })
      const pause = 10 * int(30, 260)
      const next = grid * Math.ceil((first + n * wordMs + pause) / grid)
      const gap = next - ts
      if (gap < 660 || gap > 58500) ok = false
      ts = next
    }
    const last = placed[placed.length - 1].ts
    if (ok && last <= 320020) return { placed, wordMs }
  }
}

function buildHymn(number, title, bibleReference) {
  let shape, screens
  for (;;) {
    shape = drawShape()
    for (const v of shape.verses) v.contents = v.lines.map((lineCount) => makeContent(lineCount))
    screens = []
    for (const v of shape.order) v.contents.forEach((lines, i) => screens.push({ verse: v, index: i, words: words(lines.join('\n')) }))
    const total = screens.reduce((n, s) => n + s.words.length, 0)
    if (total >= 14 && total <= 267) break
  }

  const verses = shape.verses.map((v) => {
    const record = { id: nextVerseId++, number: v.number, contents: [] }
    v.record = record
    for (const lines of v.contents) {
      if (random() < 0.12) nextContentId += int(1, 6) // ids leave gaps, as in the hymnal
      const useLf = random() < 0.012
      record.contents.push({ id: nextContentId++, content: lines.join(useLf ? '\n' : '\r\n') })
    }
    return record
  })

  const { placed } = drawTiming(number, screens)
  const swapped = SWAPPED_KEY_HYMNS.has(number)
  const sequence = screens.map((s, i) => {
    const id = nextSequenceId++
    const verseId = s.verse.record.id
    const verseContentId = s.verse.record.contents[s.index].id
    const timestamp = placed[i].ts / 1000
    return swapped
      ? { id, position: i + 1, timestamp, verseContentId, verseId }
      : { id, position: i + 1, timestamp, verseId, verseContentId }
  })
  if (random() < 0.05) nextSequenceId += int(1, 4)

  // One cue per sung word; a word ends where the next starts, except at the end of a
  // screen, where the singer breathes before the next one.
  const cues = []
  screens.forEach((s, i) => {
    const { starts } = placed[i]
    const nextFirst = i + 1 < screens.length ? placed[i + 1].starts[0] : null
    s.words.forEach((word, k) => {
      const start = starts[k]
      let end
      if (k + 1 < starts.length) end = starts[k + 1]
      else if (nextFirst !== null) end = random() < 0.5 ? nextFirst : Math.max(start + 10, Math.min(start + 900, nextFirst - 60))
      else end = start + 10 * int(80, 150)
      cues.push({ start, end, text: word })
    })
  })
  const eol = '\r\n'
  let srt = cues.map((c, i) => `${i + 1}${eol}${srtTime(c.start)} --> ${srtTime(c.end)}${eol}${c.text}${eol}`).join(eol)
  if (TRAILING_BLANK_LINE_HYMNS.has(number)) srt += eol
  if (BOM_HYMNS.has(number)) srt = '\uFEFF' + srt

  let fileTitle = asciiTitle(title)
  if (FILENAME_VARIANT_HYMNS.has(number)) {
    fileTitle = number % 2 === 0 ? fileTitle.toLowerCase() : fileTitle.replace(/^(\S+) /, '$1 y ')
  }
  const record = {
    id: number,
    number,
    title,
    mp3Url: `https://files.example.net/uc?export=download&id=${driveId()}`,
    mp3UrlInstr: `https://files.example.net/uc?export=download&id=${driveId()}`,
    mp3Filename: `${pad3(number)} - ${fileTitle}.mp3`,
    hasAcapella: true,
  }
  if (bibleReference) record.bibleReference = bibleReference
  record.verses = verses
  record.hasSrt = true
  return { record, sequence, srt }
}

// ---------------------------------------------------------------- main

const titles = []
const seen = new Set()
while (titles.length < HYMN_COUNT) {
  const t = makeTitle()
  if (t.length < 5 || t.length > 41 || seen.has(t)) continue
  seen.add(t)
  titles.push(t)
}
const withReference = new Set(shuffle(Array.from({ length: HYMN_COUNT }, (_, i) => i + 1)).slice(0, BIBLE_REFERENCE_COUNT))

const dirs = {
  hymns: join(FRONTEND, 'data', 'hymns'),
  sequences: join(FRONTEND, 'data', 'sequences'),
  srt: join(FRONTEND, 'public', 'srt'),
}
for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true })

for (let n = 1; n <= HYMN_COUNT; n++) {
  const { record, sequence, srt } = buildHymn(n, titles[n - 1], withReference.has(n) ? makeBibleReference() : null)
  writeFileSync(join(dirs.hymns, `${n}.json`), JSON.stringify(record, null, 2) + '\n')
  // Exactly what the timing tool downloads: two-space JSON, no final line end.
  writeFileSync(join(dirs.sequences, `${n}.sequence.json`), JSON.stringify(sequence, null, 2))
  writeFileSync(join(dirs.srt, `${n}.srt`), srt)
}
console.log(`sample catalogue: ${HYMN_COUNT} hymns written under ${FRONTEND}`)
