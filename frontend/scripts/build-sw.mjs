// Writes the service worker of the website edition into the built site: `/sw.js` and,
// next to it, the service-worker kit it loads (`workbox-<hash>.js`).
//
// The worker precaches every file of the built site (pages under their clean URLs, their
// payloads, the catalogue, the lyric files, pictures, fonts, scripts and styles) except
// itself, its kit, robots.txt, the sitemap and the hymns' single records (the catalogue
// holds them all; only the phone pages, which work from the program, load them); it
// answers navigations it does not know with the app shell, and keeps the recordings it has
// played in two caches of their own.
//
//   node scripts/build-sw.mjs [siteDir]
//
// The audio server's host comes from NUXT_PUBLIC_AUDIO_BASE, the same setting the pages
// read, or the built-in address.

import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs'
import { join, relative, resolve, sep } from 'node:path'
import { generateSW } from 'workbox-build'
import { SITE_FILES } from './site-files.mjs'
import { COMPLETE_TRACK_COUNT } from '../app/utils/trackKinds.ts'
import { HYMN_RECORDS_PATH } from '../app/utils/hymns.ts'

export const DEFAULT_AUDIO_BASE = 'https://audios.cantorio.vantroska.com'
export const AUDIO_CACHE = 'cantorio-audio'
export const LOCAL_AUDIO_CACHE = 'cantorio-audio-local'
// One entry per recording of a complete library.
export const AUDIO_MAX_ENTRIES = COMPLETE_TRACK_COUNT
export const AUDIO_MAX_AGE_SECONDS = 365 * 24 * 60 * 60

// Files of the site that are not precached (relative to the site root): the worker and
// its kit, the files for search engines, the hymns' single records, and the pre-compressed
// copies a host serves in place of their originals.
const RECORDS_DIR = HYMN_RECORDS_PATH.replace(/^\/+/, '')
const EXCLUDED = ['sw.js', 'sw.js.map', 'workbox-*.js', 'workbox-*.js.map', `${RECORDS_DIR}/**`, '**/*.br', '**/*.gz', ...SITE_FILES]

// Script and style chunks carry their content hash in their names: no revision needed.
const HASHED_CHUNK = /^_nuxt\/[^/]+\.(?:js|css)$/

/** A page file's clean URL: "x/index.html" → "x", "index.html" → "/", "200.html" → "200". */
export function cleanUrl(url) {
  if (url === 'index.html') return '/'
  if (url.endsWith('/index.html')) return url.slice(0, -'/index.html'.length)
  if (!url.includes('/') && url.endsWith('.html')) return url.slice(0, -'.html'.length)
  return url
}

export function audioHostOf(audioBase) {
  const base = (audioBase ?? '').trim() || DEFAULT_AUDIO_BASE
  return new URL(base).hostname
}

function listFiles(dir) {
  const out = []
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const full = join(d, name)
      if (statSync(full).isDirectory()) walk(full)
      else out.push(relative(dir, full).split(sep).join('/'))
    }
  }
  walk(dir)
  return out
}

const isExcluded = (file) => /^(?:sw\.js(?:\.map)?|workbox-[^/]*\.js(?:\.map)?)$/.test(file) || SITE_FILES.includes(file)
  || file.startsWith(`${RECORDS_DIR}/`)

// Requests with a byte range (the media element sends one even for the first bytes) are
// fetched whole, so the full recording can be stored and later ranges sliced from it.
// (Written with semicolons: the kit joins the plugin's source into one line.)
const fetchWholeRecording = {
  requestWillFetch: async ({ request }) => {
    if (!request.headers.has('range')) return request;
    try {
      const headers = new Headers(request.headers);
      headers.delete('range');
      return new Request(request.url, {
        method: 'GET',
        headers,
        mode: request.mode === 'navigate' ? 'same-origin' : request.mode,
        credentials: request.credentials,
        redirect: request.redirect,
        referrer: request.referrer,
      });
    } catch {
      return request;
    }
  },
}

// The kit slices a cached recording for any range that starts past its end, answering
// 206 with an impossible Content-Range; such a range does not fit and gets 416.
const refuseRangePastEnd = {
  cachedResponseWillBeUsed: async ({ cachedResponse }) => {
    if (!cachedResponse || cachedResponse.status !== 206) return cachedResponse;
    const m = /^bytes (-?\d+)-(-?\d+)\/(\d+)$/.exec(cachedResponse.headers.get('content-range') || '');
    if (!m) return cachedResponse;
    const start = Number(m[1]);
    const end = Number(m[2]);
    const size = Number(m[3]);
    if (start >= 0 && start <= end && start < size) return cachedResponse;
    return new Response('', { status: 416, statusText: 'Range Not Satisfiable', headers: { 'Content-Range': `bytes */${size}` } });
  },
}

// The player's "Reintentar" on the website asks for the recording again with `retry=N`
// in its address, so that the request passes every cache. The worker sends it on to the
// network (past the browser's own cache too), and stores a good answer under the address
// without `retry`: later plays, online or not, find the recording there, and retries do
// not pile up copies of it against the entry limit.
export const retryPastCaches = {
  requestWillFetch: async ({ request }) => {
    if (!/[?&]retry=/.test(request.url)) return request;
    try {
      return new Request(request, { cache: 'reload' });
    } catch {
      return request;
    }
  },
  cacheKeyWillBeUsed: async ({ request, mode }) => {
    if (mode !== 'write') return request;
    const url = new URL(request.url);
    const params = url.search.slice(1).split('&').filter((p) => p !== '');
    const kept = params.filter((p) => p.split('=')[0] !== 'retry');
    if (kept.length === params.length) return request;
    url.search = kept.length ? '?' + kept.join('&') : '';
    return url.href;
  },
}

function audioRoute(urlPattern, cacheName) {
  return {
    urlPattern,
    handler: 'CacheFirst',
    method: 'GET',
    options: {
      cacheName,
      cacheableResponse: { statuses: [0, 200] },
      expiration: { maxEntries: AUDIO_MAX_ENTRIES, maxAgeSeconds: AUDIO_MAX_AGE_SECONDS },
      rangeRequests: true,
      // After the kit's range plugin (the options above become plugins first).
      plugins: [fetchWholeRecording, refuseRangePastEnd, retryPastCaches],
    },
  }
}

// A request for "x/" is served from the entry "x": pages are listed under clean URLs.
const TRAILING_SLASH = `urlManipulation:({url:u})=>{if(u.pathname.length>1&&u.pathname.endsWith("/")){const c=new URL(u.href);c.pathname=c.pathname.replace(/\\/+$/,"");return[c]}return[]},`

/** @param {{ siteDir: string, audioBase?: string }} options */
export async function buildServiceWorker({ siteDir, audioBase = process.env.NUXT_PUBLIC_AUDIO_BASE }) {
  const root = resolve(siteDir)
  const host = audioHostOf(audioBase)
  // The matchers are written into the worker as source text, so the host is a literal.
  const remoteAudio = new Function('route', `return route.url.hostname === ${JSON.stringify(host)}`)
  const localAudio = ({ url }) => url.pathname.startsWith('/cantorio/')

  const swDest = join(root, 'sw.js')
  const result = await generateSW({
    globDirectory: root,
    globPatterns: ['**/*'],
    globIgnores: EXCLUDED,
    globFollow: false,
    swDest,
    mode: 'production',
    sourcemap: false,
    inlineWorkboxRuntime: false,
    skipWaiting: true,
    clientsClaim: true,
    cleanupOutdatedCaches: true,
    // Nothing is dropped for its size; the check below makes sure of it.
    maximumFileSizeToCacheInBytes: 1024 * 1024 * 1024,
    dontCacheBustURLsMatching: HASHED_CHUNK,
    // Payloads are requested with the build id in the query parameter "_b".
    ignoreURLParametersMatching: [/^utm_/, /^fbclid$/, /^_b$/],
    directoryIndex: 'index.html',
    // Navigations to pages that are not prerendered (the timing tool) get the app shell,
    // the same page the host serves for them: the router then draws the requested route.
    // (A prerendered page would not do: the client keeps the route it was rendered for.)
    navigateFallback: '/200',
    // Opening the files for search engines shows them, not the app's "not found" view.
    navigateFallbackDenylist: [new RegExp(`^/(?:${SITE_FILES.map((f) => f.replace(/\./g, '\\.')).join('|')})$`)],
    manifestTransforms: [
      async (entries) => ({ manifest: entries.map((e) => ({ ...e, url: cleanUrl(e.url) })), warnings: [] }),
    ],
    runtimeCaching: [
      audioRoute(remoteAudio, AUDIO_CACHE),
      audioRoute(localAudio, LOCAL_AUDIO_CACHE),
    ],
  })

  const expected = listFiles(root).filter((f) => !isExcluded(f))
  if (result.warnings.length || result.count !== expected.length) {
    throw new Error(`service worker: ${result.count} of ${expected.length} files precached\n${result.warnings.join('\n')}`)
  }

  let source = readFileSync(swDest, 'utf8')
  const marker = 'ignoreURLParametersMatching:'
  if (source.split(marker).length !== 2) throw new Error('service worker: precache options not found')
  source = source.replace(marker, TRAILING_SLASH + marker)
  writeFileSync(swDest, source)

  return { count: result.count, size: result.size, host, swDest }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const siteDir = process.argv[2] ?? join(process.cwd(), '.output', 'public')
  const r = await buildServiceWorker({ siteDir })
  console.log(`service worker: ${r.count} files precached (${(r.size / 1048576).toFixed(1)} MB), audio host ${r.host}`)
}
