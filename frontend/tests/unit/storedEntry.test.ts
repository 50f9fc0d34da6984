// The straight copy of a pack's stored entries against the ZIP reader it stands in for: the
// same bytes from a sound archive, the same refusal, in the same words, from a damaged one;
// and the checksum it rests on against zlib's.
import { crc32 as zlibCrc32 } from 'node:zlib'
import { randomBytes } from 'node:crypto'
import { describe, expect, test } from 'vitest'
import { ZipReader, configure, type Entry, type FileEntry } from '@zip.js/zip.js/lib/zip-core-native.js'
import { Crc32 } from '~/library/crc32'
import { SequentialPackReader, fileSource } from '~/library/packReader'
import { copyStoredEntry, isStoredEntry } from '~/library/storedEntry'

configure({ useWebWorkers: false })

describe('CRC-32', () => {
  test('equals zlib\'s for any length, start in the buffer and split into pieces', () => {
    const data = randomBytes(70_000)
    for (const [start, length, pieces] of [[0, 0, 1], [0, 1, 1], [3, 15, 1], [1, 17, 1], [0, 64, 1], [5, 69_990, 1], [2, 69_000, 7], [0, 70_000, 70]]) {
      const bytes = new Uint8Array(data.buffer, data.byteOffset + start, length)
      const crc = new Crc32()
      const step = Math.ceil(length / pieces) || 1
      for (let at = 0; at < length; at += step) crc.update(bytes.subarray(at, at + step))
      expect(crc.value(), `${start}+${length} in ${pieces}`).toBe(zlibCrc32(bytes))
    }
  })
})

interface Member { name: string, data: Uint8Array }
type Damage = (zip: Buffer, at: { local: number[], central: number[] }) => void

/** A ZIP archive of stored entries, written field by field so a test can damage any of them. */
function storedZip(members: Member[], damage?: Damage): Uint8Array {
  const parts: Buffer[] = []
  const central: Buffer[] = []
  const at = { local: [] as number[], central: [] as number[] }
  let offset = 0
  for (const { name, data } of members) {
    const crc = zlibCrc32(data)
    const local = Buffer.alloc(30 + name.length)
    local.writeUInt32LE(0x04034b50, 0)
    local.writeUInt16LE(10, 4)
    local.writeUInt32LE(crc, 14)
    local.writeUInt32LE(data.length, 18)
    local.writeUInt32LE(data.length, 22)
    local.writeUInt16LE(name.length, 26)
    local.write(name, 30, 'latin1')
    const record = Buffer.alloc(46 + name.length)
    record.writeUInt32LE(0x02014b50, 0)
    record.writeUInt16LE(20, 4)
    record.writeUInt16LE(10, 6)
    record.writeUInt32LE(crc, 16)
    record.writeUInt32LE(data.length, 20)
    record.writeUInt32LE(data.length, 24)
    record.writeUInt16LE(name.length, 28)
    record.writeUInt32LE(offset, 42)
    record.write(name, 46, 'latin1')
    at.local.push(offset)
    parts.push(local, Buffer.from(data))
    offset += local.length + data.length
    central.push(record)
  }
  const directory = Buffer.concat(central)
  const end = Buffer.alloc(22)
  end.writeUInt32LE(0x06054b50, 0)
  end.writeUInt16LE(members.length, 8)
  end.writeUInt16LE(members.length, 10)
  end.writeUInt32LE(directory.length, 12)
  end.writeUInt32LE(offset, 16)
  let recordAt = offset
  for (const record of central) {
    at.central.push(recordAt)
    recordAt += record.length
  }
  const zip = Buffer.concat([...parts, directory, end])
  damage?.(zip, at)
  return new Uint8Array(zip.buffer, zip.byteOffset, zip.length)
}

type Outcome = { bytes: string } | { error: string }
const digest = (chunks: Uint8Array[]) => Buffer.concat(chunks).toString('base64')

/** Each entry through the straight copy, and through the ZIP reader; the first failure ends each. */
async function both(zip: Uint8Array): Promise<{ ours: Outcome[], reader: Outcome[] }> {
  const blob = new Blob([zip])
  const run = async (copy: (entry: Entry, out: Uint8Array[], reader: SequentialPackReader, dataEnd: number) => Promise<void>) => {
    const reader = new SequentialPackReader(fileSource(blob))
    const zipReader = new ZipReader(reader)
    const outcomes: Outcome[] = []
    try {
      for (const entry of await zipReader.getEntries()) {
        expect(isStoredEntry(entry)).toBe(true)
        const out: Uint8Array[] = []
        try {
          await copy(entry, out, reader, zipReader.directoryOffset!)
          outcomes.push({ bytes: digest(out) })
        } catch (err) {
          outcomes.push({ error: (err as Error).message })
          break
        }
      }
    } finally {
      reader.close()
    }
    return outcomes
  }
  return {
    ours: await run((entry, out, reader, dataEnd) => copyStoredEntry(reader, entry, dataEnd, (piece, at) => {
      expect(at).toBe(out.reduce((n, c) => n + c.length, 0))
      out.push(piece.slice())
    })),
    reader: await run((entry, out) => (entry as FileEntry).getData(new WritableStream({ write(c) { out.push(c.slice()) } }), { checkSignature: true })),
  }
}

describe('a stored entry copied straight from the reader', () => {
  // Three tracks; the last one straddles the end of the file the reader holds whole (its last megabyte).
  const members = [
    { name: 'cantado/001.mp3', data: new Uint8Array(randomBytes(300_000)) },
    { name: 'instrumental/001.mp3', data: new Uint8Array(0) },
    { name: 'acapella/001.mp3', data: new Uint8Array(randomBytes(1_500_000)) },
  ]
  const u32 = (zip: Buffer, at: number, change: (v: number) => number) => zip.writeUInt32LE(change(zip.readUInt32LE(at)) >>> 0, at)

  test('a sound archive: every byte, in order, as the ZIP reader gives them', async () => {
    const { ours, reader } = await both(storedZip(members))
    expect(ours).toEqual(members.map((m) => ({ bytes: digest([m.data]) })))
    expect(ours).toEqual(reader)
  })

  test.each<[string, Damage, string]>([
    ['a byte of the data changed', (zip, at) => { zip[at.local[2]! + 30 + 16 + 1_000_000]! ^= 1 }, 'Invalid CRC32'],
    ['the local header gone', (zip, at) => u32(zip, at.local[2]!, () => 0), 'Local file header not found'],
    ['a local header that names another method', (zip, at) => zip.writeUInt16LE(8, at.local[2]! + 8), 'Ambiguous archive'],
    ['a local header with another checksum', (zip, at) => u32(zip, at.local[2]! + 14, (v) => v + 1), 'Ambiguous archive'],
    ['a local header that says a data descriptor follows', (zip, at) => zip.writeUInt16LE(8, at.local[2]! + 6), 'Ambiguous archive'],
    ['more data than the declared size', (zip, at) => {
      u32(zip, at.central[2]! + 24, (v) => v - 10)
      u32(zip, at.local[2]! + 22, (v) => v - 10)
    }, 'Invalid uncompressed size'],
    ['data running into the directory', (zip, at) => {
      u32(zip, at.central[2]! + 20, (v) => v + 100)
      u32(zip, at.central[2]! + 24, (v) => v + 100)
      u32(zip, at.local[2]! + 18, (v) => v + 100)
      u32(zip, at.local[2]! + 22, (v) => v + 100)
    }, 'Entry data out of bounds'],
  ])('%s: refused in the ZIP reader\'s words, the tracks before it given whole', async (_, damage, message) => {
    const { ours, reader } = await both(storedZip(members, damage))
    expect(ours).toEqual([...members.slice(0, 2).map((m) => ({ bytes: digest([m.data]) })), { error: message }])
    expect(ours).toEqual(reader)
  })
})
