// Renders the application icon (scripts/icon.svg) to the PNG and ICO files of public/ with
// Debian's Chromium. Run by hand when the icon changes; the outputs are committed.
//   node scripts/make-icons.mjs
import { readFileSync, writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

const HERE = dirname(fileURLToPath(import.meta.url))
const PUBLIC = join(HERE, '..', 'public')
const svg = readFileSync(join(HERE, 'icon.svg'), 'utf8')

const PNGS = [
  ['icon.png', 256], ['favicon-16x16.png', 16], ['favicon-32x32.png', 32], ['favicon-48x48.png', 48],
  ['apple-touch-icon.png', 180], ['android-chrome-192x192.png', 192], ['android-chrome-512x512.png', 512],
]

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium', args: ['--headless', '--no-sandbox', '--disable-gpu'] })
const page = await browser.newPage()
const rendered = {}
for (const [name, size] of PNGS) {
  await page.setViewportSize({ width: size, height: size })
  await page.setContent(`<html><body style="margin:0;background:transparent">${svg.replace('<svg ', `<svg width="${size}" height="${size}" `)}</body></html>`)
  rendered[name] = await page.screenshot({ omitBackground: true, clip: { x: 0, y: 0, width: size, height: size } })
  if (name !== 'favicon-48x48.png') writeFileSync(join(PUBLIC, name), rendered[name])
}
await browser.close()

// favicon.ico: 16, 32 and 48 pixel images stored as PNG inside the ICO container.
const images = [[16, rendered['favicon-16x16.png']], [32, rendered['favicon-32x32.png']], [48, rendered['favicon-48x48.png']]]
const header = Buffer.alloc(6)
header.writeUInt16LE(0, 0); header.writeUInt16LE(1, 2); header.writeUInt16LE(images.length, 4)
let offset = 6 + 16 * images.length
const entries = images.map(([size, png]) => {
  const e = Buffer.alloc(16)
  e.writeUInt8(size, 0); e.writeUInt8(size, 1); e.writeUInt8(0, 2); e.writeUInt8(0, 3)
  e.writeUInt16LE(1, 4); e.writeUInt16LE(32, 6); e.writeUInt32LE(png.length, 8); e.writeUInt32LE(offset, 12)
  offset += png.length
  return e
})
writeFileSync(join(PUBLIC, 'favicon.ico'), Buffer.concat([header, ...entries, ...images.map(([, png]) => png)]))
console.log('icons written to', PUBLIC)
