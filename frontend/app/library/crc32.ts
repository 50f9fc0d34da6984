// The ZIP format's CRC-32 (the IEEE polynomial, reflected), computed sixteen bytes at a
// time from whole words of the data: the check of every track the library installs from
// a stored entry, so its speed is a good part of an installation's. Reading the bytes as
// words of an Int32Array is about three times as fast as a DataView here (measured in
// Chromium's worker: 2.1 GB/s against 0.7 GB/s), and needs a little-endian machine, which
// is checked once; elsewhere the bytes are taken one at a time.

const POLYNOMIAL = 0xedb88320
const SLICES = 16

/** TABLE[s * 256 + b]: the remainder of byte b followed by s zero bytes. */
const TABLE = (() => {
  const table = new Int32Array(256 * SLICES)
  for (let b = 0; b < 256; b++) {
    let c = b
    for (let k = 0; k < 8; k++) c = c & 1 ? (c >>> 1) ^ POLYNOMIAL : c >>> 1
    table[b] = c
  }
  for (let s = 1; s < SLICES; s++) {
    for (let b = 0; b < 256; b++) {
      const previous = table[(s - 1) * 256 + b]!
      table[s * 256 + b] = (previous >>> 8) ^ table[previous & 255]!
    }
  }
  return table
})()

const LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1

/** A running CRC-32: `update` with each piece in order, then `value`. */
export class Crc32 {
  private state = -1

  update(bytes: Uint8Array): void {
    const t = TABLE
    let c = this.state
    let i = 0
    const n = bytes.length
    // Byte by byte up to a word boundary of the underlying buffer.
    while (i < n && ((bytes.byteOffset + i) & 3) !== 0) c = (c >>> 8) ^ t[(c ^ bytes[i++]!) & 255]!
    const blocks = LITTLE_ENDIAN ? (n - i) >> 4 : 0
    if (blocks) {
      const w = new Int32Array(bytes.buffer, bytes.byteOffset + i, blocks * 4)
      for (let k = 0; k < w.length; k += 4) {
        const a = c ^ w[k]!
        const b = w[k + 1]!
        const d = w[k + 2]!
        const e = w[k + 3]!
        c = t[3840 + (a & 255)]! ^ t[3584 + ((a >>> 8) & 255)]! ^ t[3328 + ((a >>> 16) & 255)]! ^ t[3072 + (a >>> 24)]!
          ^ t[2816 + (b & 255)]! ^ t[2560 + ((b >>> 8) & 255)]! ^ t[2304 + ((b >>> 16) & 255)]! ^ t[2048 + (b >>> 24)]!
          ^ t[1792 + (d & 255)]! ^ t[1536 + ((d >>> 8) & 255)]! ^ t[1280 + ((d >>> 16) & 255)]! ^ t[1024 + (d >>> 24)]!
          ^ t[768 + (e & 255)]! ^ t[512 + ((e >>> 8) & 255)]! ^ t[256 + ((e >>> 16) & 255)]! ^ t[e >>> 24]!
      }
      i += blocks * 16
    }
    while (i < n) c = (c >>> 8) ^ t[(c ^ bytes[i++]!) & 255]!
    this.state = c
  }

  /** The checksum of everything given so far, as the archive stores it (unsigned). */
  value(): number {
    return ~this.state >>> 0
  }
}
