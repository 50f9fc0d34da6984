import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, describe, expect, test } from 'vitest'
// @ts-expect-error plain ES module
import { hymnSvg, rootHymnSvg, woffToSfnt, wrapTitle, writeOgImages } from '../../scripts/og-images.mjs'

const work = mkdtempSync(join(tmpdir(), 'og-test-'))
afterAll(() => rmSync(work, { recursive: true, force: true }))

const pngSize = (png: Buffer) => ({ signature: png.subarray(1, 4).toString('ascii'), width: png.readUInt32BE(16), height: png.readUInt32BE(20) })

describe('preview pictures', () => {
  test('a WOFF font becomes an OpenType file with the same tables', () => {
    const woff = readFileSync(join(__dirname, '..', '..', 'node_modules', '@fontsource', 'outfit', 'files', 'outfit-latin-700-normal.woff'))
    const sfnt = woffToSfnt(woff)
    expect(sfnt.readUInt32BE(0)).toBe(woff.readUInt32BE(4))
    expect(sfnt.readUInt16BE(4)).toBe(woff.readUInt16BE(12))
    expect(sfnt.length).toBe(woff.readUInt32BE(16))
  })

  test('titles wrap at word boundaries', () => {
    expect(wrapTitle('Oh Dios de amor, tu voz me llama hoy', 16)).toEqual(['Oh Dios de amor,', 'tu voz me llama', 'hoy'])
  })

  test('each hymn gets a 1200 × 630 PNG with its text drawn; four hymns also one at the root', async () => {
    const hymns = [
      { number: 7, title: 'Gloria & alabanza <al Rey>', bibleReference: 'Salmos 100:1-5' },
      { number: 219, title: 'Esperanza celestial' },
    ]
    const out = join(work, 'site')
    expect(await writeOgImages(out, hymns, join(work, 'w'))).toBe(3)
    expect(readdirSync(join(out, 'og', 'hymnos')).sort()).toEqual(['219.png', '7.png'])
    for (const f of [join(out, 'og', 'hymnos', '7.png'), join(out, '219.png')]) {
      expect(pngSize(readFileSync(f))).toEqual({ signature: 'PNG', width: 1200, height: 630 })
    }
    // The same titles again: nothing to redo.
    expect(await writeOgImages(out, hymns, join(work, 'w'))).toBe(0)

    // Text is really drawn with the bundled fonts: removing it changes the picture.
    const { Resvg } = await import('@resvg/resvg-js')
    const fonts = readdirSync(join(work, 'w', 'fonts')).map((f) => join(work, 'w', 'fonts', f))
    const render = (svg: string) => new Resvg(svg, { font: { fontFiles: fonts, loadSystemFonts: false } }).render().pixels
    for (const svg of [hymnSvg(hymns[0]), rootHymnSvg(hymns[1])]) {
      expect(Buffer.compare(render(svg), render(svg.replace(/<text[^>]*>[^<]*<\/text>/g, '')))).not.toBe(0)
    }
  }, 60000)
})
