// The program's app window: installs its desktop bridge before any other plugin asks
// whether the page runs inside the program (`isDesktop`). Only a page the program opened
// carries its token (in the address, or kept by the tab); every other page loads nothing.
import { APP_WINDOW_TOKEN_KEY } from '~/utils/appWindow'

function openedByProgram(): boolean {
  if (location.hash.startsWith('#token=')) return true
  try {
    return window.sessionStorage.getItem(APP_WINDOW_TOKEN_KEY) !== null
  } catch {
    return false
  }
}

export default defineNuxtPlugin({
  name: 'app-window-bridge',
  async setup() {
    if (!openedByProgram()) return
    const { installAppWindowBridge } = await import('~/bridge/appWindow')
    if (!installAppWindowBridge()) return
    // The router took the first address, token and all, before the bridge took the token
    // out of it, and puts it back with its first navigation: out again once that is done.
    const router = useRouter()
    void router.isReady().then(() => {
      const route = router.currentRoute.value
      if (route.hash.startsWith('#token=')) void router.replace({ path: route.path, query: route.query, hash: '' })
    })
  },
})
