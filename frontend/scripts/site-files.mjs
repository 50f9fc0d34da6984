// The files of the website for search engines: /robots.txt, and /sitemap.xml with its
// style sheet /sitemap.css (so that a person who opens the sitemap reads a list rather
// than bare markup). Written at build time (modules/static-data.ts) from the catalogue.
//
// The sitemap names every page by the site's public address, the one of the pages'
// canonical links: the pages below and one page per hymn. The timing tool is no page of
// the site for search engines (its robots directive is "noindex"), so it is left out.

/** The site's own pages besides the hymns: prerendered, and listed in the sitemap. */
export const SITE_PAGES = ['/', '/online', '/docs', '/docs/instalacion', '/contacto', '/terminos']

/** The files written here, relative to the site root (the service worker leaves them out). */
export const SITE_FILES = ['robots.txt', 'sitemap.xml', 'sitemap.css']

const hymnPage = (hymn) => `/online/${hymn.id}`

const escapeXml = (text) => String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' })[c])

/** Paths of the sitemap, in order: the site's pages, then the hymns by number. */
export function sitemapPaths(hymns) {
  const sorted = [...hymns].sort((a, b) => a.number - b.number)
  return [...SITE_PAGES, ...sorted.map(hymnPage)]
}

export function robotsTxt(siteUrl) {
  return `User-agent: *\nAllow: /\n\nSitemap: ${siteUrl}/sitemap.xml\n`
}

// No <lastmod>: the build date is not the date a page's content changed, and a wrong
// date misleads crawlers more than none. The file stays the same from build to build.
export function sitemapXml(siteUrl, paths) {
  const entries = paths.map((p) => `  <url><loc>${escapeXml(siteUrl + p)}</loc></url>\n`).join('')
  return '<?xml version="1.0" encoding="UTF-8"?>\n'
    + '<?xml-stylesheet type="text/css" href="/sitemap.css"?>\n'
    + '<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">\n'
    + entries
    + '</urlset>\n'
}

// A CSS style sheet rather than XSLT: browsers are dropping XSLT (Chromium already shows
// a removal warning over such pages), while CSS on XML is drawn everywhere.
export const SITEMAP_CSS = `/* Style sheet of /sitemap.xml: the page list drawn for a person reading it. */
urlset {
  display: block;
  max-width: 56rem;
  margin: 0 auto;
  padding: 2rem 1rem;
  font: 16px/1.5 "Atkinson Hyperlegible Next", system-ui, sans-serif;
  color: #334155;
  background: #fff;
}
urlset::before {
  content: "Mapa del sitio de Cantorio Velmarista";
  display: block;
  margin-bottom: 1rem;
  font-size: 1.75rem;
  font-weight: 700;
  color: #0f172a;
}
url {
  display: block;
  padding: .4rem .5rem;
  border-bottom: 1px solid #e2e8f0;
}
loc {
  overflow-wrap: anywhere;
  font-family: ui-monospace, monospace;
  color: #028379;
}
@media (prefers-color-scheme: dark) {
  urlset { color: #e2e8f0; background: #070a12; }
  urlset::before { color: #fff; }
  url { border-color: #1e293b; }
  loc { color: #19e8cd; }
}
`

export function siteFiles({ siteUrl, hymns }) {
  return {
    'robots.txt': robotsTxt(siteUrl),
    'sitemap.xml': sitemapXml(siteUrl, sitemapPaths(hymns)),
    'sitemap.css': SITEMAP_CSS,
  }
}
