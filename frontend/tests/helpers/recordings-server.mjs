// A remote audio server for the presenter's browser tests: 127.0.0.1 only, one folder per track kind,
// recordings synthesised from the catalogue's timing by tools/sample-recordings (each word
// spoken at its cue's start). Byte ranges and CORS like a real media host.
//
//   const audio = await startRecordingsServer({ hymns: [538] })
//   const site = await startSitePointingAt({ root, audioBase: audio.url })
//   ... audio.url, audio.requests ... await audio.close()

import { existsSync, mkdirSync, readFileSync } from 'node:fs'
import { createServer } from 'node:http'
import { join, resolve } from 'node:path'
import { resolveRequest, sendFile, startStaticServer } from './static-server.mjs'
import { generate } from '../../../tools/sample-recordings/generate.mjs'

const FRONTEND = new URL('../../', import.meta.url).pathname
const CACHE = join(FRONTEND, 'node_modules', '.cache', 'cantorio-sample-recordings')

/** Synthesises the recordings of `hymns` once; later runs reuse them. */
export function ensureRecordings(hymns, kinds = ['cantado', 'instrumental', 'acapella']) {
  for (const number of hymns) {
    const dir = join(CACHE, String(number))
    if (existsSync(join(dir, '.done'))) continue
    mkdirSync(dir, { recursive: true })
    generate({ hymns: [number], out: dir, kinds, frontend: FRONTEND })
    mkdirSync(join(dir, '.done'))
  }
}

export async function startRecordingsServer({ hymns = [] } = {}) {
  ensureRecordings(hymns)
  const requests = []
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1')
    requests.push(url.pathname + url.search)
    const cors = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Expose-Headers': 'Content-Length, Content-Range, Accept-Ranges' }
    for (const [k, v] of Object.entries(cors)) res.setHeader(k, v)
    if (req.method === 'OPTIONS') {
      res.writeHead(204, { 'Access-Control-Allow-Headers': 'Range', 'Access-Control-Allow-Methods': 'GET, HEAD' })
      return res.end()
    }
    const parts = decodeURIComponent(url.pathname).split('/').filter(Boolean)
    if (parts.length === 2) {
      for (const number of hymns) {
        const file = resolve(CACHE, String(number), parts[0], parts[1])
        if (file.startsWith(CACHE + '/') && existsSync(file)) return sendFile(req, res, file)
      }
    }
    res.writeHead(404, { 'Content-Type': 'text/plain' })
    res.end('not found')
  })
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

/** The built site with its pages' public configuration pointing `audioBase` at `audioBase`. */
export function startSitePointingAt({ root, audioBase }) {
  const base = resolve(root)
  return startStaticServer({
    root: base,
    handle: async (req, res, url) => {
      const { file, status } = resolveRequest(base, url.pathname)
      if (!file || !file.endsWith('.html')) return false
      const html = readFileSync(file, 'utf8').replace(/audioBase:"[^"]*"/g, `audioBase:${JSON.stringify(audioBase)}`)
      res.writeHead(status, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-cache' })
      res.end(req.method === 'HEAD' ? undefined : html)
      return true
    },
  })
}
