// The phone pages as they are prerendered: without the list of the site's other scripts that
// every page fetches ahead once it is idle, and without the site's font preloads. A phone
// that follows the projector never opens another page, and those bytes would share the
// church's Wi-Fi with the script and the words it waits for; its text is drawn at once in
// the metric-matched fallback faces, and the web faces it uses come when it uses them.
const PHONE_PAGES = new Set(['/sala', '/escenario', '/control'])
const DEFERRED_PREFETCH = /<template data-nuxt-prefetch>[\s\S]*?<\/template>/g
const FONT_PRELOAD = /<link rel="preload" as="font"[^>]*>/g

export default defineNitroPlugin((nitroApp) => {
  nitroApp.hooks.hook('render:html', (html, { event }) => {
    const path = event.path.split('?')[0]!.replace(/\/+$/, '')
    if (!PHONE_PAGES.has(path)) return
    html.head = html.head.map((part) => part.replace(DEFERRED_PREFETCH, '').replace(FONT_PRELOAD, ''))
  })
})
