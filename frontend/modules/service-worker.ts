// Every static build of the site ends with its service worker: once `nuxt generate` has
// written the whole site, /sw.js and the kit beside it are generated over it
// (scripts/build-sw.mjs), so no build of the site ships without its precache list. Then
// the text files get their pre-compressed copies (scripts/compress-site.mjs).

import { existsSync } from 'node:fs'
import { join } from 'node:path'
import { defineNuxtModule, useLogger } from '@nuxt/kit'
import { buildServiceWorker } from '../scripts/build-sw.mjs'
import { compressSite } from '../scripts/compress-site.mjs'

export default defineNuxtModule({
  meta: { name: 'cantorio-service-worker' },
  setup(_options, nuxt) {
    if (nuxt.options.dev || nuxt.options._prepare) return
    const logger = useLogger('service-worker')
    let publicDir: string | undefined
    nuxt.hook('nitro:init', (nitro) => {
      if (nitro.options.static) publicDir = nitro.options.output.publicDir
    })
    nuxt.hook('close', async () => {
      if (!publicDir || !existsSync(join(publicDir, 'index.html'))) return
      const result = await buildServiceWorker({ siteDir: publicDir })
      logger.success(`sw.js: ${result.count} files precached (${(result.size / 1048576).toFixed(1)} MB), audio host ${result.host}`)
      const packed = compressSite(publicDir)
      logger.success(`${packed.count} files pre-compressed (Brotli ${(packed.after / 1048576).toFixed(1)} MB of ${(packed.before / 1048576).toFixed(1)} MB)`)
    })
  },
})
