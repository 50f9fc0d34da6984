// Social preview pictures of the hymn pages (1200 × 630 PNG): one per hymn under
// og/hymnos/<n>.png, and a different picture for hymns 219, 281, 312 and 331 at the root
// (<n>.png). Drawn as SVG in the site's colours and fonts and rendered with resvg.
// Build output only: the Nuxt module modules/og-images.ts calls `writeOgImages` during
// `nuxt generate`; `node scripts/og-images.mjs OUTDIR` runs it by hand.

import { createHash } from 'node:crypto'
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { inflateSync } from 'node:zlib'

const FRONTEND = join(dirname(fileURLToPath(import.meta.url)), '..')
const require = createRequire(join(FRONTEND, 'package.json'))

export const WIDTH = 1200
export const HEIGHT = 630
export const ROOT_IMAGE_HYMNS = [219, 281, 312, 331]

const FONTS = [
  ['@fontsource/outfit', 'outfit-latin-600-normal.woff'],
  ['@fontsource/outfit', 'outfit-latin-700-normal.woff'],
  ['@fontsource/atkinson-hyperlegible-next', 'atkinson-hyperlegible-next-latin-400-normal.woff'],
  ['@fontsource/atkinson-hyperlegible-next', 'atkinson-hyperlegible-next-latin-700-normal.woff'],
]

/** A WOFF 1.0 font as the plain OpenType file it wraps (the renderer reads only the latter). */
export function woffToSfnt(woff) {
  if (woff.toString('ascii', 0, 4) !== 'wOFF') throw new Error('not a WOFF file')
  const flavor = woff.readUInt32BE(4)
  const numTables = woff.readUInt16BE(12)
  const tables = []
  for (let i = 0; i < numTables; i++) {
    const at = 44 + i * 20
    const tag = woff.subarray(at, at + 4)
    const offset = woff.readUInt32BE(at + 4)
    const compLength = woff.readUInt32BE(at + 8)
    const origLength = woff.readUInt32BE(at + 12)
    const checksum = woff.readUInt32BE(at + 16)
    const raw = woff.subarray(offset, offset + compLength)
    const data = compLength < origLength ? inflateSync(raw) : raw
    if (data.length !== origLength) throw new Error('damaged WOFF table')
    tables.push({ tag, checksum, data })
  }
  let pow = 1
  let log = 0
  while (pow * 2 <= numTables) {
    pow *= 2
    log++
  }
  const headerSize = 12 + 16 * numTables
  const size = tables.reduce((n, t) => n + ((t.data.length + 3) & ~3), headerSize)
  const out = Buffer.alloc(size)
  out.writeUInt32BE(flavor, 0)
  out.writeUInt16BE(numTables, 4)
  out.writeUInt16BE(pow * 16, 6)
  out.writeUInt16BE(log, 8)
  out.writeUInt16BE(numTables * 16 - pow * 16, 10)
  let offset = headerSize
  tables.forEach((t, i) => {
    const rec = 12 + i * 16
    t.tag.copy(out, rec)
    out.writeUInt32BE(t.checksum, rec + 4)
    out.writeUInt32BE(offset, rec + 8)
    out.writeUInt32BE(t.data.length, rec + 12)
    t.data.copy(out, offset)
    offset += (t.data.length + 3) & ~3
  })
  return out
}

const escapeXml = (s) => String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')

/** Greedy wrapping by characters: good enough for titles of at most 41 characters. */
export function wrapTitle(title, maxChars) {
  const lines = []
  let line = ''
  for (const word of String(title).split(/\s+/).filter(Boolean)) {
    if (line && (line + ' ' + word).length > maxChars) {
      lines.push(line)
      line = word
    } else {
      line = line ? `${line} ${word}` : word
    }
  }
  if (line) lines.push(line)
  return lines
}

function textLines(lines, { x, y, size, lineHeight, family, weight, fill, anchor = 'start' }) {
  return lines.map((l, i) => `<text x="${x}" y="${y + i * lineHeight}" font-family="${family}" font-weight="${weight}" font-size="${size}" fill="${fill}" text-anchor="${anchor}">${escapeXml(l)}</text>`).join('')
}

/** The picture of one hymn page, as SVG. */
export function hymnSvg(hymn) {
  const lines = wrapTitle(hymn.title, 22)
  const size = lines.length > 2 ? 60 : 72
  const top = 315 - ((lines.length - 1) * size * 1.12) / 2 + size * 0.35
  const reference = hymn.bibleReference
    ? `<text x="470" y="${top + lines.length * size * 1.12 + 28}" font-family="Atkinson Hyperlegible Next" font-weight="400" font-size="34" fill="#94a3b8">${escapeXml(hymn.bibleReference)}</text>`
    : ''
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${WIDTH}" height="${HEIGHT}" viewBox="0 0 ${WIDTH} ${HEIGHT}">
<rect width="${WIDTH}" height="${HEIGHT}" fill="#070a12"/>
<circle cx="190" cy="120" r="420" fill="#0c5550" fill-opacity="0.35"/>
<rect x="0" y="${HEIGHT - 14}" width="${WIDTH}" height="14" fill="#19e8cd"/>
<text x="400" y="375" font-family="Outfit" font-weight="700" font-size="${String(hymn.number).length > 2 ? 200 : 230}" fill="#19e8cd" text-anchor="end">${hymn.number}</text>
<rect x="432" y="170" width="8" height="290" rx="4" fill="#f5f5f5" fill-opacity="0.35"/>
${textLines(lines, { x: 470, y: top, size, lineHeight: size * 1.12, family: 'Outfit', weight: 600, fill: '#f5f5f5' })}
${reference}
<text x="80" y="86" font-family="Atkinson Hyperlegible Next" font-weight="700" font-size="34" fill="#f5f5f5">Cantorio Velmarista</text>
<text x="${WIDTH - 80}" y="86" font-family="Atkinson Hyperlegible Next" font-weight="400" font-size="30" fill="#94a3b8" text-anchor="end">Himno ${hymn.number}</text>
</svg>`
}

/** The different picture of the four hymns whose image lies at the site root: light, centred. */
export function rootHymnSvg(hymn) {
  const lines = wrapTitle(hymn.title, 28)
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${WIDTH}" height="${HEIGHT}" viewBox="0 0 ${WIDTH} ${HEIGHT}">
<rect width="${WIDTH}" height="${HEIGHT}" fill="#eefffb"/>
<rect x="0" y="${HEIGHT - 150}" width="${WIDTH}" height="150" fill="#c6fff4"/>
<circle cx="600" cy="215" r="130" fill="#003433"/>
<text x="600" y="262" font-family="Outfit" font-weight="700" font-size="130" fill="#4dfbdf" text-anchor="middle">${hymn.number}</text>
${textLines(lines, { x: 600, y: 432, size: 64, lineHeight: 70, family: 'Outfit', weight: 600, fill: '#003433', anchor: 'middle' })}
<text x="600" y="590" font-family="Atkinson Hyperlegible Next" font-weight="700" font-size="30" fill="#086761" text-anchor="middle">Cantorio Velmarista</text>
</svg>`
}

function fontFiles(workDir) {
  const dir = join(workDir, 'fonts')
  mkdirSync(dir, { recursive: true })
  return FONTS.map(([pkg, file]) => {
    const target = join(dir, file.replace(/\.woff$/, '.otf'))
    if (!existsSync(target)) writeFileSync(target, woffToSfnt(readFileSync(require.resolve(`${pkg}/files/${file}`))))
    return target
  })
}

/**
 * Writes every picture under `outDir` (og/hymnos/<n>.png and the root ones). Skipped when
 * the pictures of the same catalogue titles were already made by this same generator
 * (a stamp in `workDir`, which also holds the fonts as the renderer reads them).
 * Returns the number of pictures rendered.
 */
export async function writeOgImages(outDir, hymns, workDir = join(outDir, '..', 'og-work')) {
  const { Resvg } = await import('@resvg/resvg-js')
  const source = readFileSync(fileURLToPath(import.meta.url))
  const stamp = createHash('sha256').update(source).update(JSON.stringify(hymns.map((h) => [h.number, h.title, h.bibleReference ?? '']))).digest('hex')
  mkdirSync(workDir, { recursive: true })
  const stampFile = join(workDir, 'stamp')
  if (existsSync(stampFile) && readFileSync(stampFile, 'utf8') === stamp) return 0
  const font = { fontFiles: fontFiles(workDir), loadSystemFonts: false, defaultFontFamily: 'Atkinson Hyperlegible Next' }
  const render = (svg, target) => {
    const png = new Resvg(svg, { font, fitTo: { mode: 'original' } }).render().asPng()
    writeFileSync(target, png)
  }
  mkdirSync(join(outDir, 'og', 'hymnos'), { recursive: true })
  let count = 0
  for (const hymn of hymns) {
    render(hymnSvg(hymn), join(outDir, 'og', 'hymnos', `${hymn.number}.png`))
    count++
    if (ROOT_IMAGE_HYMNS.includes(hymn.number)) {
      render(rootHymnSvg(hymn), join(outDir, `${hymn.number}.png`))
      count++
    }
  }
  writeFileSync(stampFile, stamp)
  return count
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const { readCatalogueSources } = await import('./catalogue.mjs')
  const { hymns } = readCatalogueSources(join(FRONTEND, 'data'))
  const out = process.argv[2] ?? join(FRONTEND, 'node_modules', '.cache', 'cantorio-og')
  const started = Date.now()
  const n = await writeOgImages(out, hymns)
  console.log(`${n} pictures in ${out} (${Date.now() - started} ms)`)
}
