// Installable web app, start-up side: registers the service worker once the page has
// loaded, and tracks whether the browser offers installation and whether the site runs
// as an installed app. The header's "Instalar" button reads these states.
//
// The desktop shell refuses service workers on its own scheme; the registration then
// fails and is ignored like any other failure: the site simply works without one.

import type { InstallPromptEvent } from '~/composables/usePwaInstall'

export default defineNuxtPlugin(() => {
  const { isInstalled, offered, installed } = usePwaInstall()

  // The pages without the kit (the phones', the projector's) never install the offline site:
  // a phone following the projector from the program's address would otherwise fetch the
  // whole site for nothing, and the program serves no worker.
  const router = useRouter()
  if ('serviceWorker' in navigator) {
    const register = () => {
      if (router.currentRoute.value.meta.kit === false) return
      try {
        navigator.serviceWorker.register('/sw.js').catch(() => {})
      } catch {
        // a browser that throws instead of rejecting: same outcome, no worker
      }
    }
    if (document.readyState === 'complete') register()
    else window.addEventListener('load', register, { once: true })
  }

  window.addEventListener('beforeinstallprompt', (event) => {
    event.preventDefault()
    // The page's HTML has no "Instalar" button: an offer made before the header hydrates
    // would make it differ from that HTML, so the button appears once the page is live.
    onNuxtReady(() => offered(event as InstallPromptEvent))
  })

  window.addEventListener('appinstalled', installed)

  if (window.matchMedia?.('(display-mode: standalone)').matches) isInstalled.value = true
})
