// The built site for service-worker tests. The worker recognises recordings by the audio
// server's host name, so that server must not share the site's host: it is addressed as
// AUDIO_HOST, which the browser maps to 127.0.0.1 (launch it with AUDIO_HOST_RULES), and
// the worker is served with that host in place of the public one.

import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { DEFAULT_AUDIO_BASE } from '../../scripts/build-sw.mjs'
import { startSiteWithAudio } from './audio-server.mjs'
import { resolveRequest } from './static-server.mjs'

export const AUDIO_HOST = 'audio.test'
export const AUDIO_HOST_RULES = [`--host-resolver-rules=MAP ${AUDIO_HOST} 127.0.0.1`]
const PUBLIC_AUDIO_HOST = new URL(DEFAULT_AUDIO_BASE).hostname

/** `audio` from startAudioServer; the pages and the worker see it under AUDIO_HOST. */
export function startSiteWithMappedAudio({ root, audio, port = 0 }) {
  const site = resolve(root)
  const mapped = { ...audio, url: audio.url.replace('//127.0.0.1:', `//${AUDIO_HOST}:`) }
  return startSiteWithAudio({
    root: site,
    audio: mapped,
    port,
    handle(req, res, url) {
      if (req.method !== 'GET' || url.pathname !== '/sw.js') return false
      const { file } = resolveRequest(site, '/sw.js')
      if (!file) return false
      const body = readFileSync(file, 'utf8').replaceAll(JSON.stringify(PUBLIC_AUDIO_HOST), JSON.stringify(AUDIO_HOST))
      res.writeHead(200, { 'Content-Type': 'text/javascript; charset=utf-8', 'Cache-Control': 'no-cache' })
      res.end(body)
      return true
    },
  })
}
