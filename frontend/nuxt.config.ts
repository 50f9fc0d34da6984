// The web front end: built to a static site (`nuxt generate`) that the desktop program
// embeds and that is also published as an installable website. Everything it needs at
// build and run time comes from npm packages: no font, icon or telemetry service.

import { SITE_PAGES } from './scripts/site-files.mjs'
import { HYMN_COUNT } from './app/utils/trackKinds'

// Icons drawn by name from variables or inside kit components must be listed here: the
// client bundle holds only these, and an unlisted icon renders nothing.
const ICONS = [
  // kit defaults (app.config ui.icons)
  'arrow-down', 'arrow-left', 'arrow-right', 'arrow-up', 'circle-alert', 'check', 'chevrons-left',
  'chevrons-right', 'chevron-down', 'chevron-left', 'chevron-right', 'chevron-up', 'x', 'copy',
  'copy-check', 'moon', 'grip-vertical', 'ellipsis', 'circle-x', 'arrow-up-right', 'eye', 'eye-off',
  'file', 'folder', 'folder-open', 'hash', 'info', 'sun', 'loader-circle', 'menu', 'minus',
  'panel-left-close', 'panel-left-open', 'plus', 'rotate-ccw', 'search', 'square', 'star',
  'circle-check', 'monitor', 'lightbulb', 'upload', 'triangle-alert',
  // application frame
  'globe', 'book-open', 'mail', 'download', 'monitor-down', 'circle-help', 'house', 'sparkles',
  'external-link', 'heart', 'music', 'book', 'scale', 'layout-grid', 'arrow-big-left',
  // recent hymns and listening modes
  'history', 'play', 'audio-lines', 'mic-vocal', 'maximize', 'minimize',
  // finder, offline audio panel, information pages
  'delete', 'file-text', 'hard-drive-download', 'cloud-download', 'usb', 'folder-archive',
  'refresh-cw', 'terminal', 'arrow-right-circle', 'search-x',
  // timing tool and information pages
  'pause', 'skip-back', 'pencil', 'undo-2', 'zap', 'type', 'text-search', 'wifi-off', 'presentation',
  'badge-check', 'shield-alert',
  // the browser's offline library
  'hard-drive', 'trash-2',
  // projection
  'screen-share', 'screen-share-off', 'monitor-off',
  // the order of service
  'list-ordered', 'printer', 'link',
  // the menu of our own features (FeatureDoor)
  'hand', 'wifi', 'radio', 'copy', 'check',
].map((name) => `lucide:${name}`)

const routes = [
  ...SITE_PAGES,
  // The browser library's page, the projection's audience page and the phone pages the
  // program serves on the local network (no pages for search engines).
  '/biblioteca',
  '/proyeccion',
  '/sala',
  '/escenario',
  '/control',
  // The live stream overlay, which the program serves on this computer and the network.
  '/transmision',
  // The order of service: a page of the program, for people preparing, not for search engines.
  '/culto',
  // Help for those features (reached from their menu and the README).
  '/ayuda',
  ...Array.from({ length: HYMN_COUNT }, (_, i) => `/online/${i + 1}`),
  // Presenting a service (its service or hymn comes in the query).
  '/culto/presentar',
]

export default defineNuxtConfig({
  compatibilityDate: '2025-07-15',
  telemetry: false,
  devtools: { enabled: false },
  ssr: true,
  modules: ['@nuxt/ui', '@nuxt/eslint'],
  css: ['~/assets/css/main.css'],

  // Only the kit components the site uses get their styles generated (about half the CSS).
  ui: { fonts: false, experimental: { componentDetection: true } },

  icon: {
    // Inline SVG: the CSS-mask mode makes the browser build one SVG document per icon
    // during style recalculation, which turned page start-up into long main-thread tasks.
    mode: 'svg',
    provider: 'none',
    fallbackToApi: false,
    serverBundle: { collections: ['lucide'] },
    clientBundle: { icons: ICONS, scan: true, sizeLimitKb: 512 },
  },

  colorMode: {
    preference: 'dark',
    fallback: 'dark',
    storageKey: 'app-color-mode',
    storage: 'localStorage',
    classSuffix: '',
    disableTransition: true,
  },

  runtimeConfig: {
    public: {
      // Empty means: use the built-in address (app/utils/site/config.ts). Set at build time
      // with NUXT_PUBLIC_AUDIO_BASE and NUXT_PUBLIC_RELEASES_BASE.
      audioBase: '',
      releasesBase: '',
    },
  },

  app: {
    baseURL: '/',
    head: {
      htmlAttrs: { lang: 'es' },
      charset: 'utf-8',
      viewport: 'width=device-width, initial-scale=1',
      meta: [{ name: 'color-scheme', content: 'dark light' }],
      link: [
        { rel: 'icon', type: 'image/svg+xml', href: '/favicon.ico' },
        { rel: 'icon', type: 'image/png', sizes: '32x32', href: '/favicon-32x32.png' },
        { rel: 'icon', type: 'image/png', sizes: '16x16', href: '/favicon-16x16.png' },
        { rel: 'apple-touch-icon', sizes: '180x180', href: '/apple-touch-icon.png' },
        { rel: 'manifest', href: '/manifest.webmanifest' },
      ],
    },
  },

  experimental: {
    // The payload of every prerendered page is a file beside it (_payload.json).
    payloadExtraction: true,
    // Links fetch their route's code when the user reaches for them, not when they scroll
    // into view: every page with the header would otherwise run the finder's code at load.
    defaults: { nuxtLink: { prefetchOn: { visibility: false, interaction: true } } },
  },

  nitro: {
    prerender: {
      // Every route is listed; following links would add nothing and slows the build.
      crawlLinks: false,
      routes,
      // The hymn endpoint only feeds the prerendered hymn pages; it is not shipped.
      ignore: ['/api'],
      concurrency: 4,
      failOnError: true,
    },
  },

  vite: {
    build: { chunkSizeWarningLimit: 1500 },
    // The code that two or more pages share is one chunk: as some forty small chunks, a
    // page's start waited on request after request (six at a time over HTTP/1.1), which on
    // a phone's network cost more than the bytes a page does not use. The kit's own groups
    // (the entry, the layout) come first.
    plugins: [{
      name: 'cantorio:shared-chunk',
      enforce: 'post',
      applyToEnvironment: (environment) => environment.name === 'client',
      outputOptions(options) {
        const split = options.codeSplitting
        if (!split || typeof split !== 'object') return
        return { ...options, codeSplitting: { ...split, groups: [...(split.groups ?? []), { name: 'shared', minShareCount: 2 }] } }
      },
    }],
  },

  hooks: {
    // The library backends (the desktop bridge, the browser's library) are imported on
    // first use only; a page must not even prefetch them.
    'build:manifest'(manifest) {
      const isBridge = (key: string) => /(^|\/)bridge\/(desktop|browser)\.ts$/.test(key)
      for (const [key, chunk] of Object.entries(manifest)) {
        if (chunk.dynamicImports) chunk.dynamicImports = chunk.dynamicImports.filter((i) => !isBridge(i))
        if (isBridge(key)) {
          chunk.prefetch = false
          chunk.preload = false
        }
      }
    },
  },
})
