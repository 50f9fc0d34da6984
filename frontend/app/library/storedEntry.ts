// A stored (uncompressed) entry of a pack, copied straight from the reader's stream to its
// track file: its local header checked as the ZIP reader checks it, then its bytes handed
// to the writer as they arrive, its size and CRC-32 checked along the way. Recordings do
// not compress, so a pack's tracks are stored; taking them past the ZIP reader's chain of
// streams saves the copies and the slow checksum that cost most of an installation's time
// there. Other entries still go through the ZIP reader.

import type { Entry } from '@zip.js/zip.js'
import { Crc32 } from './crc32'
import type { SequentialPackReader } from './packReader'

/** The ZIP reader's own words for these faults, so a damaged pack reads the same either way. */
export const STORED_ENTRY_ERRORS = {
  zip64Missing: 'Zip64 extra field not found',
  localHeader: 'Local file header not found',
  ambiguous: 'Ambiguous archive',
  outOfBounds: 'Entry data out of bounds',
  size: 'Invalid uncompressed size',
  crc: 'Invalid CRC32',
} as const

const LOCAL_HEADER_SIGNATURE = 0x04034b50
const LOCAL_HEADER_BYTES = 30
const ZIP64_EXTRA_FIELD = 0x0001
const MAX_32 = 0xffffffff
const DATA_DESCRIPTOR = 0x8
/** Flags a local header must share with the directory: encryption, data descriptor, strong encryption, UTF-8 names. */
const AMBIGUITY_MASK = 0x1 | DATA_DESCRIPTOR | 0x40 | 0x800

/** What the directory says of an entry, beyond the published type. */
type DirectoryEntry = Entry & { rawBitFlag?: number, crc32?: number, zip64ExtraFieldMissing?: boolean }

/** Whether `copyStoredEntry` takes this entry (any other goes through the ZIP reader). */
export function isStoredEntry(entry: Entry): boolean {
  return !entry.directory && !entry.encrypted && entry.compressionMethod === 0
}

/** The sizes of a local header whose 32-bit fields are full, from its Zip64 extra field, in the format's order. */
function zip64Sizes(extra: Uint8Array, uncompressed: number, compressed: number): [number, number] {
  const view = new DataView(extra.buffer, extra.byteOffset, extra.byteLength)
  for (let at = 0; at + 4 <= extra.length;) {
    const type = view.getUint16(at, true)
    const size = view.getUint16(at + 2, true)
    if (type === ZIP64_EXTRA_FIELD) {
      const missing = [uncompressed, compressed].filter((v) => v === MAX_32).length
      if (size < missing * 8 || at + 4 + size > extra.length) break
      let field = at + 4
      const take = () => {
        const value = Number(view.getBigUint64(field, true))
        field += 8
        return value
      }
      if (uncompressed === MAX_32) uncompressed = take()
      if (compressed === MAX_32) compressed = take()
      break
    }
    at += 4 + size
  }
  return [uncompressed, compressed]
}

/**
 * The offset of the entry's data, once its local header agrees with the directory (the
 * same flags, method, checksum and sizes) and the data lies before `dataEnd`.
 */
async function dataOffset(reader: SequentialPackReader, entry: DirectoryEntry, dataEnd: number): Promise<number> {
  if (entry.zip64ExtraFieldMissing) throw new Error(STORED_ENTRY_ERRORS.zip64Missing)
  const header = await reader.readUint8Array(entry.offset, LOCAL_HEADER_BYTES)
  const view = new DataView(header.buffer, header.byteOffset, header.byteLength)
  if (header.length < LOCAL_HEADER_BYTES || view.getUint32(0, true) !== LOCAL_HEADER_SIGNATURE) {
    throw new Error(STORED_ENTRY_ERRORS.localHeader)
  }
  const flags = view.getUint16(6, true)
  const method = view.getUint16(8, true)
  const crc = view.getUint32(14, true)
  let compressed = view.getUint32(18, true)
  let uncompressed = view.getUint32(22, true)
  const nameLength = view.getUint16(26, true)
  const extraLength = view.getUint16(28, true)
  const start = entry.offset + LOCAL_HEADER_BYTES + nameLength + extraLength
  if ((compressed === MAX_32 || uncompressed === MAX_32) && extraLength) {
    const extra = await reader.readUint8Array(entry.offset + LOCAL_HEADER_BYTES + nameLength, extraLength);
    [uncompressed, compressed] = zip64Sizes(extra, uncompressed, compressed)
  }
  const sizesStated = !(flags & DATA_DESCRIPTOR) && (crc || compressed || uncompressed)
  if ((flags & AMBIGUITY_MASK) !== ((entry.rawBitFlag ?? 0) & AMBIGUITY_MASK) || method !== entry.compressionMethod
    || (sizesStated && (crc !== entry.crc32 || compressed !== entry.compressedSize || uncompressed !== entry.uncompressedSize))) {
    throw new Error(STORED_ENTRY_ERRORS.ambiguous)
  }
  if (start + entry.compressedSize > Math.min(reader.size, dataEnd)) throw new Error(STORED_ENTRY_ERRORS.outOfBounds)
  return start
}

/**
 * Copies a stored entry: `write(piece, at)` gets every byte of it in order (views valid
 * during the call). Fails with the ZIP reader's words when the entry is damaged (its
 * header, a size beyond the declared one, its checksum), with whatever `write` throws, or
 * with the reader's failure (a download cut off).
 */
export async function copyStoredEntry(
  reader: SequentialPackReader, entry: Entry, dataEnd: number, write: (piece: Uint8Array, at: number) => void,
): Promise<void> {
  const directory = entry as DirectoryEntry
  const start = await dataOffset(reader, directory, dataEnd)
  const crc = new Crc32()
  let written = 0
  await reader.forEachPiece(start, entry.compressedSize, (piece) => {
    if (written + piece.length > entry.uncompressedSize) throw new Error(STORED_ENTRY_ERRORS.size)
    crc.update(piece)
    write(piece, written)
    written += piece.length
  })
  if (crc.value() !== directory.crc32) throw new Error(STORED_ENTRY_ERRORS.crc)
  if (written !== entry.uncompressedSize) throw new Error(STORED_ENTRY_ERRORS.size)
}
