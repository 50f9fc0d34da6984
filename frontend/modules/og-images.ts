// Social preview pictures of the hymn pages, rendered while the site is generated (not in
// development, not on `nuxt prepare`) into a cache folder served as public assets, so the
// 617 generated pictures never sit among the committed sources.

import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { defineNuxtModule } from '@nuxt/kit'
import { readCatalogueSources } from '../scripts/catalogue.mjs'
import { writeOgImages } from '../scripts/og-images.mjs'

export default defineNuxtModule({
  meta: { name: 'cantorio-og-images' },
  async setup(_options, nuxt) {
    const base = join(nuxt.options.rootDir, 'node_modules', '.cache', 'cantorio-og')
    const outDir = join(base, 'site')
    mkdirSync(outDir, { recursive: true })
    nuxt.options.nitro.publicAssets = [...(nuxt.options.nitro.publicAssets ?? []), { dir: outDir, baseURL: '/', maxAge: 0 }]
    const generating = Boolean((nuxt.options as { _generate?: boolean })._generate)
    if (nuxt.options._prepare || nuxt.options.dev || !generating) return
    const { hymns } = readCatalogueSources(join(nuxt.options.rootDir, 'data'))
    const started = Date.now()
    const count = await writeOgImages(outDir, hymns, join(base, 'work'))
    if (count) console.info(`[og-images] ${count} pictures rendered in ${Math.round((Date.now() - started) / 1000)} s`)
  },
})
