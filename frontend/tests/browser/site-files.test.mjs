// The files of the built site for search engines: /robots.txt points at /sitemap.xml,
// which lists every page that may be indexed under the site's public address (the one of
// the pages' canonical links) and is drawn with its style sheet in a browser.
import assert from 'node:assert/strict'
import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, test } from 'node:test'
import { FRONTEND, SITE, newLocalContext, setUp } from '../helpers/browser.mjs'
import { resolveRequest } from '../helpers/static-server.mjs'

const NUMBERS = readdirSync(join(FRONTEND, 'data', 'hymns')).map((f) => Number.parseInt(f, 10)).sort((a, b) => a - b)
const canonicalOf = (file) => /<link[^>]*rel="canonical"[^>]*href="([^"]+)"/.exec(readFileSync(join(SITE, file), 'utf8'))?.[1]
const SITE_URL = canonicalOf('index.html')

const env = setUp()

describe('robots and sitemap', () => {
  test('/robots.txt lets every page be crawled and names the sitemap', async () => {
    assert.match(SITE_URL, /^https:\/\/[^/]+$/)
    const response = await fetch(`${env.server.url}/robots.txt`)
    assert.equal(response.status, 200)
    assert.match(response.headers.get('content-type'), /^text\/plain/)
    assert.equal(await response.text(), `User-agent: *\nAllow: /\n\nSitemap: ${SITE_URL}/sitemap.xml\n`)
  })

  test('/sitemap.xml lists the information pages, the finder and all 613 hymns, each a built page', async () => {
    const response = await fetch(`${env.server.url}/sitemap.xml`)
    assert.equal(response.status, 200)
    const xml = await response.text()
    assert.match(xml, /^<\?xml version="1.0" encoding="UTF-8"\?>\n<\?xml-stylesheet type="text\/css" href="\/sitemap.css"\?>\n<urlset xmlns="http:\/\/www.sitemaps.org\/schemas\/sitemap\/0.9">/)
    const entries = [...xml.matchAll(/<url><loc>([^<]+)<\/loc><\/url>/g)]
    assert.equal(entries.length, (xml.match(/<url>/g) ?? []).length, 'every entry is an address')
    const paths = entries.map(([, loc]) => {
      assert.ok(loc.startsWith(`${SITE_URL}/`), loc)
      return loc.slice(SITE_URL.length)
    })
    assert.deepEqual(paths, ['/', '/online', '/docs', '/docs/instalacion', '/contacto', '/terminos', ...NUMBERS.map((n) => `/online/${n}`)])
    assert.equal(NUMBERS.length, 613)
    assert.ok(!paths.some((p) => p.includes('sincronizar')), 'the timing tool is not listed')
    for (const path of paths) {
      const { file, status } = resolveRequest(SITE, path)
      assert.equal(status, 200, path)
      assert.ok(file.endsWith('index.html'), `${path} is a prerendered page`)
    }
    // The same address as each page's own canonical link.
    for (const n of [1, 25, 613]) assert.equal(canonicalOf(`online/${n}/index.html`), `${SITE_URL}/online/${n}`)
  })

  test('the phone pages are built but kept out of the sitemap and of search engines: they work only from the program', async () => {
    const xml = await (await fetch(`${env.server.url}/sitemap.xml`)).text()
    for (const path of ['/sala', '/escenario', '/control']) {
      const { file, status } = resolveRequest(SITE, path)
      assert.equal(status, 200, path)
      assert.match(readFileSync(file, 'utf8'), /<meta name="robots" content="noindex, nofollow">/, path)
      assert.ok(!xml.includes(`${SITE_URL}${path}<`), `${path} is not in the sitemap`)
    }
  })

  test('in the browser the sitemap is drawn with its style sheet', async () => {
    const context = await newLocalContext(env.browser)
    const page = await context.newPage()
    const response = await page.goto(`${env.server.url}/sitemap.xml`)
    assert.equal(response.status(), 200)
    const drawn = await page.evaluate(() => {
      const root = document.documentElement
      const first = root.querySelector('url')
      return {
        root: root.localName,
        heading: getComputedStyle(root, '::before').content,
        entry: getComputedStyle(first).display,
        sheets: document.styleSheets.length,
      }
    })
    assert.deepEqual(drawn, { root: 'urlset', heading: '"Mapa del sitio de Cantorio Velmarista"', entry: 'block', sheets: 1 })
    assert.deepEqual(context.external, [])
    await context.close()
  })
})
