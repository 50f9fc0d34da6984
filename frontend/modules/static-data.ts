// Build-time files of the static site that are made from sources rather than copied:
//  - /data/himnos.json, assembled from data/hymns and data/sequences, and each of its hymn
//    records on its own, /data/himnos/<id>.json;
//  - /_fonts/<hash>.woff2, the four web fonts taken from the @fontsource packages, with
//    the @font-face rules that point at them;
//  - /robots.txt, /sitemap.xml and /sitemap.css, listing the pages of that catalogue
//    under the site's public address (scripts/site-files.mjs).
// Both land in a cache folder served as public assets, so nothing generated sits among the
// committed sources. (Not the build directory: Nuxt empties it when a build starts.)

import { createHash } from 'node:crypto'
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { join } from 'node:path'
import { defineNuxtModule } from '@nuxt/kit'
import { SITE_URL } from '../app/utils/site/config'
import { HYMN_RECORDS_PATH } from '../app/utils/hymns'
import { hymnRecordFiles, readCatalogueSources, serializeCatalogue } from '../scripts/catalogue.mjs'
import { siteFiles } from '../scripts/site-files.mjs'

// `preload`: the faces of body text and headings at the top of the pages. The browser fetches
// them with the page instead of after the style sheet, so they are ready for the first paint
// and the text does not reflow (and move what follows it) when they swap in.
const FONTS = [
  { family: 'Atkinson Hyperlegible Next', pkg: '@fontsource/atkinson-hyperlegible-next', file: 'atkinson-hyperlegible-next-latin-400-normal.woff2', weight: 400, preload: true },
  { family: 'Atkinson Hyperlegible Next', pkg: '@fontsource/atkinson-hyperlegible-next', file: 'atkinson-hyperlegible-next-latin-700-normal.woff2', weight: 700, preload: false },
  { family: 'Outfit', pkg: '@fontsource/outfit', file: 'outfit-latin-600-normal.woff2', weight: 600, preload: true },
  { family: 'Outfit', pkg: '@fontsource/outfit', file: 'outfit-latin-700-normal.woff2', weight: 700, preload: true },
]

// Same unicode range as the packages' "latin" subset: Spanish needs nothing beyond it.
const LATIN = 'U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD'

// Local fallbacks scaled to the web fonts' metrics, so text does not jump when they load.
const FALLBACKS = `
@font-face { font-family: "Atkinson Hyperlegible Next Fallback"; src: local("Arial"), local("Liberation Sans"), local("DejaVu Sans"); size-adjust: 104%; ascent-override: 92%; descent-override: 22%; line-gap-override: 0%; }
@font-face { font-family: "Outfit Fallback"; src: local("Arial"), local("Liberation Sans"), local("DejaVu Sans"); size-adjust: 100%; ascent-override: 100%; descent-override: 26%; line-gap-override: 0%; }
`

export default defineNuxtModule({
  meta: { name: 'cantorio-static-data' },
  setup(_options, nuxt) {
    const outDir = join(nuxt.options.rootDir, '.data', 'cantorio-public')
    const catalogueFile = join(outDir, 'data', 'himnos.json')
    nuxt.options.alias['#cantorio-catalogue'] = catalogueFile
    nuxt.options.nitro.alias = { ...nuxt.options.nitro.alias, '#cantorio-catalogue': catalogueFile }
    nuxt.options.nitro.publicAssets = [...(nuxt.options.nitro.publicAssets ?? []), { dir: outDir, baseURL: '/', maxAge: 0 }]

    const require = createRequire(join(nuxt.options.rootDir, 'package.json'))
    const faces = FONTS.map((font) => {
      const src = require.resolve(`${font.pkg}/files/${font.file}`)
      const hash = createHash('sha256').update(readFileSync(src)).digest('hex').slice(0, 16)
      return { ...font, src, name: `${hash}.woff2` }
    })
    const css = faces.map((f) => `@font-face { font-family: "${f.family}"; font-style: normal; font-weight: ${f.weight}; font-display: swap; src: url("/_fonts/${f.name}") format("woff2"); unicode-range: ${LATIN}; }`).join('\n') + FALLBACKS
    // Inline in the head rather than through the bundler: the files are not in public/.
    nuxt.options.app.head.style = [...(nuxt.options.app.head.style ?? []), { key: 'cantorio-fonts', innerHTML: css }]
    const preloads = faces.filter((f) => f.preload).map((f) => ({ rel: 'preload', as: 'font', type: 'font/woff2', href: `/_fonts/${f.name}`, crossorigin: 'anonymous' }) as const)
    nuxt.options.app.head.link = [...(nuxt.options.app.head.link ?? []), ...preloads]

    if (nuxt.options._prepare) return
    mkdirSync(join(outDir, '_fonts'), { recursive: true })
    for (const f of faces) copyFileSync(f.src, join(outDir, '_fonts', f.name))

    const { hymns, warnings } = readCatalogueSources(join(nuxt.options.rootDir, 'data'), { srtDir: join(nuxt.options.rootDir, 'public', 'srt') })
    for (const w of warnings) console.warn(`[catalogue] ${w}`)
    mkdirSync(join(outDir, 'data'), { recursive: true })
    const stamp = process.env.SOURCE_DATE_EPOCH ? new Date(Number(process.env.SOURCE_DATE_EPOCH) * 1000) : new Date()
    writeFileSync(catalogueFile, serializeCatalogue(hymns, stamp))
    const recordsDir = join(outDir, HYMN_RECORDS_PATH)
    rmSync(recordsDir, { recursive: true, force: true })
    mkdirSync(recordsDir, { recursive: true })
    for (const [name, text] of Object.entries(hymnRecordFiles(hymns))) writeFileSync(join(recordsDir, name), text)
    for (const [name, text] of Object.entries(siteFiles({ siteUrl: SITE_URL, hymns }))) {
      writeFileSync(join(outDir, name), text as string)
    }
  },
})
