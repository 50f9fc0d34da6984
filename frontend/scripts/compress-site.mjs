// Pre-compressed copies of the built site's text files (`x.br` and `x.gz` beside `x`), so a
// static host that serves such siblings (nginx `gzip_static`/`brotli_static`, most CDNs)
// sends them without compressing on every request. Small files gain nothing and are left
// alone; neither the program's embedded copy nor the service worker's list takes them.
//
//   node scripts/compress-site.mjs [site folder]

import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs'
import { extname, join } from 'node:path'
import { brotliCompressSync, constants, gzipSync } from 'node:zlib'

export const COMPRESSED_TYPES = new Set(['.html', '.js', '.mjs', '.css', '.json', '.webmanifest', '.svg', '.srt', '.txt', '.xml', '.xsl', '.ico'])
const MIN_BYTES = 1024

function* files(dir) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name)
    if (entry.isDirectory()) yield* files(path)
    else if (entry.isFile()) yield path
  }
}

export function compressSite(siteDir) {
  let count = 0
  let before = 0
  let after = 0
  for (const file of files(siteDir)) {
    if (!COMPRESSED_TYPES.has(extname(file).toLowerCase()) || statSync(file).size < MIN_BYTES) continue
    const body = readFileSync(file)
    const br = brotliCompressSync(body, {
      params: { [constants.BROTLI_PARAM_QUALITY]: body.length >= 65536 ? 11 : 9, [constants.BROTLI_PARAM_SIZE_HINT]: body.length },
    })
    writeFileSync(`${file}.br`, br)
    writeFileSync(`${file}.gz`, gzipSync(body, { level: 9 }))
    count++
    before += body.length
    after += br.length
  }
  return { count, before, after }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const site = process.argv[2] ?? join(process.cwd(), '.output', 'public')
  const { count, before, after } = compressSite(site)
  console.log(`${count} files pre-compressed: ${(before / 1048576).toFixed(1)} MB → ${(after / 1048576).toFixed(1)} MB (Brotli)`)
}
