#!/usr/bin/env node
// Sample recordings for development, tests and demonstration, made from the catalogue's own
// timing: in the sung rendition each word of the lyric file is spoken by espeak-ng (Spanish)
// and placed at its cue's start, so a listener, or a test, knows which word sounds when.
// The a cappella rendition is the same with another voice; the instrumental one is a tone
// track (sox) of the same length with a short note at each screen's start.
//
//   node tools/sample-recordings/generate.mjs --hymns 25,538 --out DIR [--layout server|zip]
//        [--kinds cantado,instrumental,acapella] [--frontend frontend]
//
// layout server (default): DIR/<kind>/<mp3Filename>, as the remote audio server is organised.
// layout zip: DIR/cantorio-audios.zip with the same folders inside, as an audio pack.
// Needs espeak-ng, sox and lame (scripts/deps-system.sh installs them).

import { execFileSync } from 'node:child_process'
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const HERE = dirname(fileURLToPath(import.meta.url))
const RATE = 22050
const KINDS = ['cantado', 'instrumental', 'acapella']
const VOICES = { cantado: 'es', acapella: 'es+f3' }
const TAIL_SECONDS = 2

function parseArgs(argv) {
  const args = { hymns: [], out: null, layout: 'server', kinds: KINDS, frontend: resolve(HERE, '..', '..', 'frontend') }
  for (let i = 0; i < argv.length; i++) {
    const key = argv[i]
    const value = argv[i + 1]
    if (key === '--hymns') args.hymns = value.split(',').map((s) => Number.parseInt(s, 10)).filter((n) => n > 0)
    else if (key === '--out') args.out = resolve(value)
    else if (key === '--layout') args.layout = value
    else if (key === '--kinds') args.kinds = value.split(',').filter((k) => KINDS.includes(k))
    else if (key === '--frontend') args.frontend = resolve(value)
    else throw new Error(`unknown argument ${key}`)
    i++
  }
  if (!args.out || args.hymns.length === 0) throw new Error('usage: generate.mjs --hymns 25,538 --out DIR [--layout server|zip] [--kinds ...]')
  return args
}

/** Start and end (seconds) and text of each cue: the same reading as the page's parser. */
export function readCues(srtText) {
  const time = (t) => {
    const f = t.split(':')
    if (f.length < 3) return Number.NaN
    const [s, ms] = f.slice(2).join(':').split(',')
    const n = (x) => { const m = /^\s*(\d+)/.exec(x ?? ''); return m ? Number(m[1]) : Number.NaN }
    return n(f[0]) * 3600 + n(f[1]) * 60 + n(s) + (ms === undefined ? 0 : n(ms) / 1000)
  }
  const cues = []
  let open = null
  for (const raw of srtText.split('\n')) {
    const line = raw.replace(/\r$/, '').trim()
    if (!line) continue
    if (line.includes('-->')) {
      if (open) {
        const [a, b] = line.split('-->')
        open.start = time(a.trim())
        open.end = time((b ?? '').trim())
      }
    } else if (/^\d+$/.test(line)) {
      if (open) cues.push(open)
      open = { start: 0, end: 0, text: '' }
    } else if (open) {
      open.text = line
    }
  }
  if (open) cues.push(open)
  return cues
}

/** 16-bit mono PCM samples of a WAV file as espeak-ng and sox write them. */
function readWavSamples(buf) {
  let off = 12
  while (off + 8 <= buf.length) {
    const id = buf.toString('ascii', off, off + 4)
    let size = buf.readUInt32LE(off + 4)
    if (id === 'data') {
      // espeak-ng writing to a pipe leaves the size at its maximum.
      if (size === 0 || off + 8 + size > buf.length) size = buf.length - off - 8
      return new Int16Array(buf.buffer.slice(buf.byteOffset + off + 8, buf.byteOffset + off + 8 + (size & ~1)))
    }
    off += 8 + size + (size & 1)
  }
  return new Int16Array(0)
}

function wavFile(samples) {
  const header = Buffer.alloc(44)
  header.write('RIFF', 0, 'ascii')
  header.writeUInt32LE(36 + samples.byteLength, 4)
  header.write('WAVEfmt ', 8, 'ascii')
  header.writeUInt32LE(16, 16)
  header.writeUInt16LE(1, 20)
  header.writeUInt16LE(1, 22)
  header.writeUInt32LE(RATE, 24)
  header.writeUInt32LE(RATE * 2, 28)
  header.writeUInt16LE(2, 32)
  header.writeUInt16LE(16, 34)
  header.write('data', 36, 'ascii')
  header.writeUInt32LE(samples.byteLength, 40)
  return Buffer.concat([header, Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength)])
}

/** The spoken word without espeak's leading silence, so that it sounds from its first sample. */
function speak(word, voice, cache) {
  const key = `${voice}\u0000${word}`
  if (cache.has(key)) return cache.get(key)
  const wav = execFileSync('espeak-ng', ['-v', voice, '-s', '260', '--stdout', word], { maxBuffer: 64 << 20 })
  let samples = readWavSamples(wav)
  let first = 0
  while (first < samples.length && Math.abs(samples[first]) < 300) first++
  samples = samples.subarray(first)
  cache.set(key, samples)
  return samples
}

/** A voice track: each cue's word placed at its start, cut where the next cue starts. */
function voiceTrack(cues, length, voice, cache) {
  const out = new Int16Array(Math.ceil(length * RATE))
  cues.forEach((cue, i) => {
    if (!Number.isFinite(cue.start) || !cue.text) return
    const from = Math.round(cue.start * RATE)
    const next = cues.slice(i + 1).find((c) => Number.isFinite(c.start) && c.start > cue.start)
    const until = Math.min(out.length, next ? Math.round(next.start * RATE) : out.length)
    const word = speak(cue.text.replace(/[¡!¿?]/g, ''), voice, cache)
    const n = Math.min(word.length, until - from)
    for (let k = 0; k < n; k++) out[from + k] = word[k]
  })
  return out
}

/** The instrumental rendition: a soft drone with a brief note at each screen's start. */
function toneTrack(starts, length, dir) {
  const drone = join(dir, 'drone.wav')
  execFileSync('sox', ['-n', '-r', String(RATE), '-c', '1', '-b', '16', drone, 'synth', length.toFixed(3), 'sine', '220', 'tremolo', '3', '40', 'vol', '0.15'])
  const out = readWavSamples(readFileSync(drone)).slice()
  const noteLen = Math.round(0.25 * RATE)
  for (const s of starts) {
    const from = Math.round(s * RATE)
    for (let k = 0; k < noteLen && from + k < out.length; k++) {
      const env = 1 - k / noteLen
      out[from + k] = Math.max(-32767, Math.min(32767, out[from + k] + Math.round(9000 * env * Math.sin((2 * Math.PI * 660 * k) / RATE))))
    }
  }
  return out
}

function encodeMp3(samples, target, dir) {
  const wav = join(dir, 'track.wav')
  writeFileSync(wav, wavFile(samples))
  mkdirSync(dirname(target), { recursive: true })
  execFileSync('lame', ['--quiet', '-m', 'm', '-b', '48', '--resample', '22.05', wav, target])
}

export function generate({ hymns, out, layout = 'server', kinds = KINDS, frontend }) {
  const work = mkdtempSync(join(tmpdir(), 'cantorio-rec-'))
  const tracksDir = layout === 'zip' ? join(work, 'pack') : out
  const cache = new Map()
  const made = []
  try {
    for (const number of hymns) {
      const record = JSON.parse(readFileSync(join(frontend, 'data', 'hymns', `${number}.json`), 'utf8').replace(/^\uFEFF/, ''))
      const seqFile = join(frontend, 'data', 'sequences', `${number}.sequence.json`)
      const sequence = existsSync(seqFile) ? JSON.parse(readFileSync(seqFile, 'utf8').replace(/^\uFEFF/, '')) : []
      const cues = readCues(readFileSync(join(frontend, 'public', 'srt', `${number}.srt`), 'utf8'))
      const lastEnd = Math.max(0, ...cues.map((c) => c.end).filter(Number.isFinite))
      const length = lastEnd + TAIL_SECONDS
      const filename = record.mp3Filename || `${String(number).padStart(3, '0')}.mp3`
      for (const kind of kinds) {
        const samples = kind === 'instrumental'
          ? toneTrack(sequence.map((e) => e.timestamp), length, work)
          : voiceTrack(cues, length, VOICES[kind], cache)
        const target = join(tracksDir, kind, filename)
        encodeMp3(samples, target, work)
        made.push({ number, kind, path: target, seconds: length })
      }
    }
    if (layout === 'zip') {
      mkdirSync(out, { recursive: true })
      const zip = join(out, 'cantorio-audios.zip')
      rmSync(zip, { force: true })
      execFileSync('zip', ['-q', '-r', '-0', zip, ...kinds], { cwd: tracksDir })
      return { zip, tracks: made }
    }
    return { tracks: made }
  } finally {
    rmSync(work, { recursive: true, force: true })
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  try {
    const result = generate(parseArgs(process.argv.slice(2)))
    for (const t of result.tracks) console.log(`${t.kind}\t${t.seconds.toFixed(2)} s\t${t.path}`)
    if (result.zip) console.log(`pack: ${result.zip}`)
  } catch (err) {
    console.error(String(err?.message ?? err))
    process.exit(1)
  }
}
