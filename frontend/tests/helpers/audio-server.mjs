// A stand-in remote audio server for the browser tests: 127.0.0.1 only; any
// /<kind>/<file>.mp3 is answered with one synthesised recording (a tone of `seconds`
// seconds, made once with sox and lame), with byte ranges and CORS like a real media host.
// `startSiteWithAudio` serves the built site with its `audioBase` pointed at that server.
//
//   const audio = await startAudioServer({ seconds: 30 })
//   const site = await startSiteWithAudio({ root: '.output/public', audio })
//   ... audio.requests: [{ path, search, range }] ...

import { execFileSync } from 'node:child_process'
import { existsSync, mkdirSync } from 'node:fs'
import { createServer } from 'node:http'
import { join } from 'node:path'
import { TRACK_KINDS } from '../../app/utils/trackKinds.ts'
import { sendFile, startConfiguredSite } from './static-server.mjs'

const FRONTEND = new URL('../../', import.meta.url).pathname
const CACHE = join(FRONTEND, 'node_modules', '.cache', 'cantorio-test-audio')

function toneFile(seconds) {
  mkdirSync(CACHE, { recursive: true })
  const mp3 = join(CACHE, `tone-${seconds}.mp3`)
  if (existsSync(mp3)) return mp3
  const wav = join(CACHE, `tone-${seconds}.wav`)
  execFileSync('sox', ['-n', '-r', '22050', '-c', '1', '-b', '16', wav, 'synth', String(seconds), 'sine', '330', 'vol', '0.3'])
  execFileSync('lame', ['--quiet', '-m', 'm', '-b', '48', wav, mp3])
  return mp3
}

/**
 * A media host on 127.0.0.1: `fileFor(parts)` maps the decoded path segments of a request to
 * a file to send (with byte ranges), or nothing for a 404. Every request is logged as
 * { path, search, range }. `delayMs` holds each answer back, as a distant host would.
 */
export async function startMediaServer(fileFor, { delayMs = 0 } = {}) {
  const requests = []
  const server = createServer((req, res) => (delayMs ? setTimeout(() => answer(req, res), delayMs) : answer(req, res)))
  function answer(req, res) {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1')
    requests.push({ path: url.pathname, search: url.search, range: req.headers.range ?? null })
    res.setHeader('Access-Control-Allow-Origin', '*')
    res.setHeader('Access-Control-Expose-Headers', 'Content-Length, Content-Range, Accept-Ranges')
    if (req.method === 'OPTIONS') {
      res.writeHead(204, { 'Access-Control-Allow-Headers': 'Range', 'Access-Control-Allow-Methods': 'GET, HEAD' })
      return res.end()
    }
    const file = fileFor(decodeURIComponent(url.pathname).split('/').filter(Boolean))
    if (file) return sendFile(req, res, file)
    res.writeHead(404, { 'Content-Type': 'text/plain' })
    res.end('not found')
  }
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok))
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () => new Promise((ok) => {
      server.closeAllConnections?.()
      server.close(() => ok())
    }),
  }
}

/** `available(kind, fileName)` may refuse a recording (404), for tests of failures. */
export function startAudioServer({ seconds = 30, available = () => true } = {}) {
  const file = toneFile(seconds)
  return startMediaServer((parts) =>
    parts.length === 2 && TRACK_KINDS.includes(parts[0]) && /\.mp3$/i.test(parts[1]) && available(parts[0], parts[1]) ? file : null)
}

/** The built site, its pages' public configuration pointing `audioBase` at `audio.url`. */
export function startSiteWithAudio({ root, audio, ...options }) {
  return startConfiguredSite({ root, config: { audioBase: audio.url }, ...options })
}
