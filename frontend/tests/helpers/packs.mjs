// Audio packs for the browser library's tests, made the way a person would make one: real
// MP3 recordings (sox + lame, in two encodings) laid out in the kind folders, zipped by
// Info-ZIP `zip`, with entries the installation must skip. Also the broken packs: an
// encrypted entry, a stored track whose data no longer matches its checksum, a text file
// named .zip, a truncated archive, and a "track" larger than a recording can be (200 MB),
// once declared so and once with its size understated.
//
//   const packs = makePacks()      // { dir, good, zip64, zip64Stored, encrypted, damaged, text, truncated, tooLarge,
//                                  //   understated, tracks }
//   ... removeSync(packs.dir) ...

import { execFileSync } from 'node:child_process'
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, truncateSync, writeFileSync } from 'node:fs'
import { randomBytes } from 'node:crypto'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'

/** A tone of `seconds` as an MP3 file in the encoding given (sox, then lame). */
export function recording(file, { seconds, rate, channels, kbps, freq }) {
  const wav = `${file}.wav`
  execFileSync('sox', ['-n', '-r', String(rate), '-c', String(channels), '-b', '16', wav, 'synth', String(seconds), 'sine', String(freq), 'vol', '0.3'])
  execFileSync('lame', ['--quiet', '-m', channels === 1 ? 'm' : 's', '-b', String(kbps), wav, file])
  rmSync(wav)
}

// Low-rate mono (MPEG-2 layer III) and 44.1 kHz stereo.
export const MONO = { rate: 22050, channels: 1, kbps: 48 }
export const STEREO = { rate: 44100, channels: 2, kbps: 128 }

/**
 * The tracks of the good pack, in archive order, with what the installation makes of
 * them; a large skipped entry sits between the second and third tracks, so a transfer cut
 * there leaves the first two installed, and another one ends the file.
 */
export const PACK_LAYOUT = [
  { entry: 'cantorio-audios/', skip: true },
  { entry: 'cantorio-audios/cantado/001.mp3', kind: 'cantado', name: '001.mp3', ...STEREO, seconds: 40, freq: 330 },
  { entry: 'cantorio-audios/Instrumental/001.MP3', kind: 'instrumental', name: '001.MP3', ...STEREO, seconds: 40, freq: 440 },
  { entry: 'cantorio-audios/extras/video.bin', skip: true, bytes: 3 * 1024 * 1024 },
  { entry: 'cantorio-audios/acapella/025.mp3', kind: 'acapella', name: '025.mp3', ...MONO, seconds: 20, freq: 550 },
  { entry: 'cantorio-audios/cantado/025 - Santo.mp3', kind: 'cantado', name: '025 - Santo.mp3', ...MONO, seconds: 12, freq: 660 },
  { entry: 'cantorio-audios/cantado/extra/003.mp3', skip: true, ...MONO, seconds: 2, freq: 200 },
  { entry: 'cantorio-audios/cantado/._001.mp3', skip: true, bytes: 4096 },
  { entry: 'cantorio-audios/portada.jpg', skip: true, bytes: 20000 },
  { entry: 'cantorio-audios/LEEME.txt', skip: true, text: 'Paquete de audios del Cantorio.\n' },
  // Fills the end of the file, so the tracks lie before the part a download fetches first.
  { entry: 'cantorio-audios/extras/fondo.bin', skip: true, bytes: 1536 * 1024 },
]

export function makePacks() {
  const dir = mkdtempSync(join(tmpdir(), 'cantorio-packs-'))
  const src = join(dir, 'src')
  const tracks = []
  for (const item of PACK_LAYOUT) {
    const path = join(src, item.entry)
    if (item.entry.endsWith('/')) {
      mkdirSync(path, { recursive: true })
      continue
    }
    mkdirSync(dirname(path), { recursive: true })
    if (item.seconds) recording(path, item)
    else if (item.text) writeFileSync(path, item.text)
    else writeFileSync(path, randomBytes(item.bytes))
    if (!item.skip) tracks.push({ kind: item.kind, name: item.name, size: statSync(path).size, bytes: readFileSync(path) })
  }
  const zip = (out, args) => execFileSync('zip', ['-q', '-X', ...args, out, ...PACK_LAYOUT.map((i) => i.entry)], { cwd: src })

  const good = join(dir, 'cantorio-audios.zip')
  zip(good, [])
  const zip64 = join(dir, 'zip64', 'cantorio-audios.zip')
  mkdirSync(dirname(zip64))
  zip(zip64, ['-fz'])
  // Stored, as recordings that do not compress are: its local headers give the sizes in their Zip64 field only.
  const zip64Stored = join(dir, 'zip64-0', 'cantorio-audios.zip')
  mkdirSync(dirname(zip64Stored))
  zip(zip64Stored, ['-fz', '-0'])

  // An encrypted entry after the first two tracks: they stay, the installation stops there.
  const encrypted = join(dir, 'cifrado', 'cantorio-audios.zip')
  mkdirSync(dirname(encrypted))
  execFileSync('zip', ['-q', '-X', '-0', encrypted, PACK_LAYOUT[1].entry, PACK_LAYOUT[2].entry], { cwd: src })
  execFileSync('zip', ['-q', '-X', '-0', '-P', 'secreto', encrypted, PACK_LAYOUT[4].entry], { cwd: src })

  // Stored tracks (as recordings are packed), a byte of the third one's data changed.
  const damaged = join(dir, 'danado', 'cantorio-audios.zip')
  mkdirSync(dirname(damaged))
  execFileSync('zip', ['-q', '-X', '-0', damaged, PACK_LAYOUT[1].entry, PACK_LAYOUT[2].entry, PACK_LAYOUT[4].entry], { cwd: src })
  writeFileSync(damaged, withChangedByte(readFileSync(damaged), PACK_LAYOUT[4].entry))

  const text = join(dir, 'texto', 'cantorio-audios.zip')
  mkdirSync(dirname(text))
  writeFileSync(text, 'Esto no es un archivo ZIP, solo texto con otro nombre.\n')

  const truncated = join(dir, 'cortado', 'cantorio-audios.zip')
  mkdirSync(dirname(truncated))
  copyFileSync(good, truncated)
  writeFileSync(truncated, readFileSync(good).subarray(0, Math.floor(statSync(good).size * 0.6)))

  // The first track, then a 201 MiB "track" of zeros (deflated to a few hundred KB).
  const tooLarge = join(dir, 'grande', 'cantorio-audios.zip')
  mkdirSync(dirname(tooLarge))
  writeFileSync(join(src, OVERSIZED_ENTRY), '')
  truncateSync(join(src, OVERSIZED_ENTRY), OVERSIZED_BYTES)
  execFileSync('zip', ['-q', '-X', tooLarge, PACK_LAYOUT[1].entry, OVERSIZED_ENTRY], { cwd: src })
  rmSync(join(src, OVERSIZED_ENTRY))
  // The same archive whose headers claim 1 MiB for it: only inflating shows its size.
  const understated = join(dir, 'subestimado', 'cantorio-audios.zip')
  mkdirSync(dirname(understated))
  writeFileSync(understated, withDeclaredSize(readFileSync(tooLarge), OVERSIZED_ENTRY, 1024 * 1024))

  return { dir, good, zip64, zip64Stored, encrypted, damaged, text, truncated, tooLarge, understated, tracks }
}

export const OVERSIZED_ENTRY = 'cantorio-audios/cantado/002.mp3'
const OVERSIZED_BYTES = 201 * 1024 * 1024

/** The archive with the uncompressed size of `name` rewritten in its local and central headers (no zip64). */
function withDeclaredSize(zip, name, size) {
  const out = Buffer.from(zip)
  let end = out.length - 22
  while (end >= 0 && out.readUInt32LE(end) !== 0x06054b50) end--
  const count = out.readUInt16LE(end + 10)
  let at = out.readUInt32LE(end + 16)
  for (let i = 0; i < count; i++) {
    if (out.readUInt32LE(at) !== 0x02014b50) throw new Error('central directory not found')
    const nameLength = out.readUInt16LE(at + 28)
    const entry = out.toString('utf8', at + 46, at + 46 + nameLength)
    if (entry === name) {
      out.writeUInt32LE(size, at + 24)
      out.writeUInt32LE(size, out.readUInt32LE(at + 42) + 22)
      return out
    }
    at += 46 + nameLength + out.readUInt16LE(at + 30) + out.readUInt16LE(at + 32)
  }
  throw new Error(`${name} not in the archive`)
}

/** The archive with one byte in the middle of the data of the stored entry `name` changed. */
function withChangedByte(zip, name) {
  const out = Buffer.from(zip)
  for (let at = 0; at + 30 <= out.length; at++) {
    if (out.readUInt32LE(at) !== 0x04034b50) continue
    const nameLength = out.readUInt16LE(at + 26)
    if (out.toString('utf8', at + 30, at + 30 + nameLength) !== name) continue
    const data = at + 30 + nameLength + out.readUInt16LE(at + 28)
    out[data + Math.floor(out.readUInt32LE(at + 18) / 2)] ^= 0xff
    return out
  }
  throw new Error(`${name} not in the archive`)
}

export function removePacks(packs) {
  if (packs?.dir) rmSync(packs.dir, { recursive: true, force: true })
}
