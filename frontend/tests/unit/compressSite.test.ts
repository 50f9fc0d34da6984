// The site's pre-compressed copies: made for text files worth compressing, identical to
// their originals once decompressed, and never for pictures or tiny files.
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { brotliDecompressSync, gunzipSync } from 'node:zlib'
import { afterEach, describe, expect, test } from 'vitest'
// @ts-expect-error plain ES module, also run on its own
import { compressSite } from '../../scripts/compress-site.mjs'

let site = ''
afterEach(() => rmSync(site, { recursive: true, force: true }))

describe('compressSite', () => {
  test('text files get Brotli and gzip copies; pictures and tiny files none', () => {
    site = mkdtempSync(join(tmpdir(), 'cantorio-compress-'))
    mkdirSync(join(site, '_nuxt'))
    mkdirSync(join(site, 'online', '25'), { recursive: true })
    const page = '<!doctype html><p>Santo, santo, santo</p>\n'.repeat(200)
    const files: Record<string, string | Buffer> = {
      'online/25/index.html': page,
      '_nuxt/entry.js': 'export const x = 1;\n'.repeat(300),
      'small.css': 'a{}',
      'picture.png': Buffer.alloc(4096, 7),
    }
    for (const [name, body] of Object.entries(files)) writeFileSync(join(site, name), body)

    const result = compressSite(site)

    expect(result.count).toBe(2)
    for (const name of ['online/25/index.html', '_nuxt/entry.js']) {
      const original = readFileSync(join(site, name))
      expect(brotliDecompressSync(readFileSync(join(site, `${name}.br`)))).toEqual(original)
      expect(gunzipSync(readFileSync(join(site, `${name}.gz`)))).toEqual(original)
    }
    for (const name of ['small.css', 'picture.png']) {
      expect(existsSync(join(site, `${name}.br`))).toBe(false)
      expect(existsSync(join(site, `${name}.gz`))).toBe(false)
    }
  })
})
