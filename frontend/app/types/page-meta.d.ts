// What a page may say about itself beyond Nuxt's own page settings.
declare module '#app' {
  interface PageMeta {
    /**
     * false: the page draws with plain markup only, so the root leaves out the kit's frame
     * (its locale, toasts, tooltips and overlays) and the page does not load it.
     */
    kit?: boolean
  }
}

export {}
