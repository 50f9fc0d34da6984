// A static file server for the built site that behaves like the production host:
//   /x            -> x/index.html (or x.html), status 200
//   app routes    -> 200.html, status 200 (routes the client router draws, e.g. /sincronizar)
//   anything else -> 404.html, status 404
// Only 127.0.0.1. Single byte ranges are answered with 206, like a real host serving MP3s.
// With `compress`, text answers are sent as Brotli or gzip when the client accepts it, from
// a pre-compressed sibling (`x.br`, `x.gz`) when the build wrote one, as a production host
// does; benchmarks measure with it, so the figures are those of a real deployment.
//
//   const server = await startStaticServer({ root: '.output/public' })
//   ... server.url ... await server.close()
//
// `handle(req, res, url)` may answer a request first (return true when it did), for tests
// that need a route of their own (a fake audio server, a failing catalogue...).
// `startConfiguredSite` serves the pages with public settings of the test's own (the
// audio server's or the download server's address), as a build configured so would.

import { createReadStream, existsSync, readFileSync, statSync } from 'node:fs'
import { createServer } from 'node:http'
import { extname, join, resolve, sep } from 'node:path'
import { constants as zlibConstants, createBrotliCompress, createGzip } from 'node:zlib'

export const APP_ONLY_ROUTES = ['/sincronizar']

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.webmanifest': 'application/manifest+json; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.gif': 'image/gif',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.srt': 'text/plain; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
  '.xml': 'application/xml; charset=utf-8',
  '.mp3': 'audio/mpeg',
}

function fileAt(root, relative) {
  const full = resolve(root, '.' + sep + relative)
  if (full !== root && !full.startsWith(root + sep)) return null
  try {
    return statSync(full).isFile() ? full : null
  } catch {
    return null
  }
}

const COMPRESSIBLE = new Set(['.html', '.js', '.mjs', '.css', '.json', '.webmanifest', '.svg', '.srt', '.txt', '.xml', '.ico'])

/** The encoding a compressing host would answer with: "br", "gzip" or null. */
function chosenEncoding(req, file) {
  if (!COMPRESSIBLE.has(extname(file).toLowerCase()) || req.headers.range) return null
  const accepted = String(req.headers['accept-encoding'] ?? '')
  if (/\bbr\b/.test(accepted)) return 'br'
  if (/\bgzip\b/.test(accepted)) return 'gzip'
  return null
}

function sendCompressed(req, res, file, status, headers, encoding) {
  const sibling = `${file}.${encoding === 'br' ? 'br' : 'gz'}`
  const common = { ...headers, 'Content-Encoding': encoding, Vary: 'Accept-Encoding' }
  if (existsSync(sibling)) {
    res.writeHead(status, { ...common, 'Content-Length': statSync(sibling).size })
    if (req.method === 'HEAD') return res.end()
    createReadStream(sibling).pipe(res)
    return
  }
  res.writeHead(status, common)
  if (req.method === 'HEAD') return res.end()
  const encoder = encoding === 'br'
    ? createBrotliCompress({ params: { [zlibConstants.BROTLI_PARAM_QUALITY]: 5 } })
    : createGzip({ level: 6 })
  createReadStream(file).pipe(encoder).pipe(res)
}

export function sendFile(req, res, file, status = 200, { compress = false } = {}) {
  const size = statSync(file).size
  const headers = {
    'Content-Type': TYPES[extname(file).toLowerCase()] ?? 'application/octet-stream',
    'Accept-Ranges': 'bytes',
    'Cache-Control': 'no-cache',
  }
  const encoding = compress ? chosenEncoding(req, file) : null
  if (encoding) return sendCompressed(req, res, file, status, headers, encoding)
  const range = status === 200 ? /^bytes=(\d*)-(\d*)$/.exec(req.headers.range ?? '') : null
  if (range && (range[1] || range[2])) {
    let start = range[1] ? Number(range[1]) : size - Number(range[2])
    let end = range[1] && range[2] ? Number(range[2]) : size - 1
    start = Math.max(0, start)
    end = Math.min(end, size - 1)
    if (start > end || start >= size) {
      res.writeHead(416, { 'Content-Range': `bytes */${size}` })
      res.end()
      return
    }
    res.writeHead(206, { ...headers, 'Content-Range': `bytes ${start}-${end}/${size}`, 'Content-Length': end - start + 1 })
    if (req.method === 'HEAD') return res.end()
    createReadStream(file, { start, end }).pipe(res)
    return
  }
  res.writeHead(status, { ...headers, 'Content-Length': size })
  if (req.method === 'HEAD') return res.end()
  createReadStream(file).pipe(res)
}

/** Which file answers a path, and with which status. */
export function resolveRequest(root, pathname, appRoutes = APP_ONLY_ROUTES) {
  let path
  try {
    path = decodeURIComponent(pathname)
  } catch {
    path = pathname
  }
  const trimmed = path.length > 1 ? path.replace(/\/+$/, '') : path
  const candidates = trimmed === '/' ? ['index.html'] : [trimmed.slice(1), `${trimmed.slice(1)}/index.html`, `${trimmed.slice(1)}.html`]
  // A path that names a file keeps its exact form; "x/" only finds x/index.html.
  if (path.endsWith('/') && trimmed !== '/') candidates.shift()
  for (const c of candidates) {
    const file = fileAt(root, c)
    if (file) return { file, status: 200 }
  }
  if (appRoutes.includes(trimmed)) return { file: fileAt(root, '200.html'), status: 200 }
  return { file: fileAt(root, '404.html'), status: 404 }
}

export async function startStaticServer({ root, appRoutes = APP_ONLY_ROUTES, handle, port = 0, compress = false } = {}) {
  const base = resolve(root)
  const requests = []
  const server = createServer(async (req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1')
    requests.push(url.pathname + url.search)
    try {
      if (handle && (await handle(req, res, url))) return
      if (req.method !== 'GET' && req.method !== 'HEAD') {
        res.writeHead(405, { Allow: 'GET, HEAD' })
        return res.end()
      }
      const { file, status } = resolveRequest(base, url.pathname, appRoutes)
      if (!file) {
        res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' })
        return res.end('not found')
      }
      sendFile(req, res, file, status, { compress })
    } catch (err) {
      res.writeHead(500, { 'Content-Type': 'text/plain; charset=utf-8' })
      res.end(String(err))
    }
  })
  await new Promise((ok, fail) => {
    server.once('error', fail)
    server.listen(port, '127.0.0.1', ok)
  })
  const { port: actual } = server.address()
  return {
    url: `http://127.0.0.1:${actual}`,
    /** Paths (with query) requested so far, in order. */
    requests,
    close: () => new Promise((ok) => {
      server.closeAllConnections?.()
      server.close(() => ok())
    }),
  }
}

// `node tests/helpers/static-server.mjs [root] [port] [--compress]` serves the built site by
// hand (and, for the audit, from a process of its own).
if (import.meta.url === `file://${process.argv[1]}`) {
  const args = process.argv.slice(2).filter((a) => a !== '--compress')
  const root = args[0] ?? join(process.cwd(), '.output', 'public')
  const s = await startStaticServer({ root, port: Number(args[1] ?? 0), compress: process.argv.includes('--compress') })
  console.log(`serving ${root} at ${s.url}`)
}

/**
 * The built site with the public configuration of its pages changed: each key of `config`
 * (e.g. `audioBase`, `releasesBase`) set to the value given.
 */
export function startConfiguredSite({ root, config, handle, ...options }) {
  const site = resolve(root)
  return startStaticServer({
    root: site,
    ...options,
    handle: async (req, res, url) => {
      if (handle && (await handle(req, res, url))) return true
      const { file, status } = resolveRequest(site, url.pathname)
      if (!file || !file.endsWith('.html')) return false
      let html = readFileSync(file, 'utf8')
      for (const [key, value] of Object.entries(config)) {
        html = html.replace(new RegExp(`${key}:"[^"]*"`, 'g'), `${key}:${JSON.stringify(value)}`)
      }
      res.writeHead(status, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-cache' })
      res.end(req.method === 'HEAD' ? undefined : html)
      return true
    },
  })
}
