// Full screen for the whole document, with the engine-prefixed forms for engines that lack
// the standard interface. The flag follows the document's change events while the
// component that uses it is mounted, so leaving by Escape updates the buttons too.

type PrefixedDocument = Document & {
  webkitFullscreenElement?: Element | null
  mozFullScreenElement?: Element | null
  msFullscreenElement?: Element | null
  webkitExitFullscreen?: () => Promise<void> | void
  mozCancelFullScreen?: () => Promise<void> | void
  msExitFullscreen?: () => Promise<void> | void
}
type PrefixedElement = HTMLElement & {
  webkitRequestFullscreen?: () => Promise<void> | void
  mozRequestFullScreen?: () => Promise<void> | void
  msRequestFullscreen?: () => Promise<void> | void
}

const CHANGE_EVENTS = ['fullscreenchange', 'webkitfullscreenchange', 'mozfullscreenchange', 'MSFullscreenChange']

function currentFullscreenElement(doc: PrefixedDocument): Element | null {
  return doc.fullscreenElement ?? doc.webkitFullscreenElement ?? doc.mozFullScreenElement ?? doc.msFullscreenElement ?? null
}

/** Runs a request that may return a promise; a refusal is ignored. */
function quietly(call: () => Promise<void> | void) {
  try {
    const result = call()
    if (result && typeof (result as Promise<void>).catch === 'function') (result as Promise<void>).catch(() => {})
  } catch {
    // refused: the flag stays as it was
  }
}

export function useFullscreenToggle() {
  const isFullscreen = ref(false)

  const update = () => {
    isFullscreen.value = currentFullscreenElement(document as PrefixedDocument) != null
  }

  function toggleFullscreen() {
    const doc = document as PrefixedDocument
    if (currentFullscreenElement(doc)) {
      if (doc.exitFullscreen) quietly(() => doc.exitFullscreen())
      else if (doc.webkitExitFullscreen) quietly(() => doc.webkitExitFullscreen!())
      else if (doc.mozCancelFullScreen) quietly(() => doc.mozCancelFullScreen!())
      else if (doc.msExitFullscreen) quietly(() => doc.msExitFullscreen!())
      return
    }
    const el = doc.documentElement as PrefixedElement
    if (el.requestFullscreen) quietly(() => el.requestFullscreen())
    else if (el.webkitRequestFullscreen) quietly(() => el.webkitRequestFullscreen!())
    else if (el.mozRequestFullScreen) quietly(() => el.mozRequestFullScreen!())
    else if (el.msRequestFullscreen) quietly(() => el.msRequestFullscreen!())
  }

  onMounted(() => {
    for (const name of CHANGE_EVENTS) document.addEventListener(name, update)
  })
  onBeforeUnmount(() => {
    for (const name of CHANGE_EVENTS) document.removeEventListener(name, update)
  })

  return { isFullscreen: readonly(isFullscreen), toggleFullscreen }
}
