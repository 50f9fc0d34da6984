// The monitor of a sound sink of the test's own (sound-sink.mjs) recorded while a page
// plays, and the level onsets that say when sound came out of the browser, in wall-clock
// milliseconds (the clock of `performance.timeOrigin`); and where a recording's own first
// sound lies, by the same level over the decoded file. The same rule as the desktop
// suites' sound.py: 10 ms windows, a peak above LOUD is sound.
//
//   const recorder = await recordSink(sink)
//   const at = await recorder.waitOnset(since, 10_000)   // null if none came
//   recorder.close()

import { execFileSync, spawn } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

const RATE = 44100
const WINDOW = RATE / 100
// Of 32767: the sink's silence is 0, and the quietest sample recording peaks far above it.
const LOUD = 600
const START_BOUND_MS = 20_000

const wallNow = () => performance.timeOrigin + performance.now()
const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms))

export async function recordSink(sink, device = 't.monitor') {
  const proc = spawn('parec', [`--device=${device}`, '--format=s16le', `--rate=${RATE}`, '--channels=1',
    '--latency-msec=10', '--raw'], { env: { ...process.env, ...sink.env }, stdio: ['ignore', 'pipe', 'ignore'] })
  const peaks = []
  let samples = 0
  // Wall time of sample 0: the earliest the arrivals allow (a chunk is never early).
  let origin = Infinity
  let rest = Buffer.alloc(0)
  let window = []
  let ended = false
  proc.on('exit', () => { ended = true })
  proc.stdout.on('data', (chunk) => {
    const arrived = wallNow()
    const data = rest.length ? Buffer.concat([rest, chunk]) : chunk
    const cut = data.length - (data.length % 2)
    rest = data.subarray(cut)
    samples += cut / 2
    origin = Math.min(origin, arrived - (samples / RATE) * 1000)
    for (let i = 0; i < cut; i += 2) {
      window.push(data.readInt16LE(i))
      if (window.length === WINDOW) {
        let peak = 0
        for (const v of window) peak = Math.max(peak, Math.abs(v))
        peaks.push(peak)
        window = []
      }
    }
  })
  const deadline = Date.now() + START_BOUND_MS
  while (samples <= WINDOW) {
    if (ended || Date.now() > deadline) {
      proc.kill()
      throw new Error('the sink monitor did not record')
    }
    await sleep(20)
  }
  const index = (wall) => Math.max(0, Math.floor(((wall - origin) / 1000) * RATE / WINDOW))
  const at = (i) => origin + (i * WINDOW * 1000) / RATE
  const heardUpTo = () => at(peaks.length)

  /** Wall time (ms) of the first sound after `after`, or null. */
  function onset(after) {
    for (let i = index(after); i < peaks.length; i++) if (peaks[i] > LOUD) return at(i)
    return null
  }

  return {
    onset,
    /** The first sound after `after`, waited for up to `timeoutMs`; null if none came. */
    async waitOnset(after, timeoutMs) {
      const until = Date.now() + timeoutMs
      for (;;) {
        const found = onset(after)
        if (found !== null || Date.now() > until) return found
        await sleep(20)
      }
    },
    /** Waits until the sink has been silent for `quietMs` (what played before has stopped). */
    async waitQuiet(quietMs = 300, timeoutMs = 20_000) {
      const until = Date.now() + timeoutMs
      for (;;) {
        const now = wallNow()
        while (heardUpTo() < now && Date.now() < until) await sleep(10)
        let loud = false
        for (let i = index(now - quietMs); i < Math.min(peaks.length, index(now)); i++) loud ||= peaks[i] > LOUD
        if (!loud) return
        if (Date.now() > until) throw new Error('the sink never fell silent')
        await sleep(50)
      }
    },
    close() {
      proc.kill()
    },
  }
}

/** Where the first sound of an MP3 lies, in seconds (each channel counts), or null. */
export function firstSoundIn(mp3) {
  const dir = mkdtempSync(join(tmpdir(), 'cantorio-onset-'))
  try {
    const wav = join(dir, 'decoded.wav')
    execFileSync('lame', ['--quiet', '--decode', mp3, wav])
    const buf = readFileSync(wav)
    const channels = buf.readUInt16LE(22)
    const rate = buf.readUInt32LE(24)
    // The data chunk, found by name.
    let offset = 12
    while (buf.toString('ascii', offset, offset + 4) !== 'data') offset += 8 + buf.readUInt32LE(offset + 4)
    const data = buf.subarray(offset + 8, offset + 8 + buf.readUInt32LE(offset + 4))
    const count = data.length / 2
    const win = (rate / 100) * channels
    for (let i = 0; i < count; i += win) {
      let peak = 0
      for (let k = i; k < Math.min(count, i + win); k++) peak = Math.max(peak, Math.abs(data.readInt16LE(k * 2)))
      if (peak > LOUD) return i / channels / rate
    }
    return null
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
}
