// The phone pages as they are prerendered: without the list of the site's other scripts that
// every page fetches ahead once it is idle. A phone that follows the projector never opens
// another page, and those bytes would share the church's Wi-Fi with the words it waits for.
const PHONE_PAGES = new Set(['/sala', '/escenario', '/control'])
const DEFERRED_PREFETCH = /<template data-nuxt-prefetch>[\s\S]*?<\/template>/g

export default defineNitroPlugin((nitroApp) => {
  nitroApp.hooks.hook('render:html', (html, { event }) => {
    const path = event.path.split('?')[0]!.replace(/\/+$/, '')
    if (!PHONE_PAGES.has(path)) return
    html.head = html.head.map((part) => part.replace(DEFERRED_PREFETCH, ''))
  })
})
