// The program's app window: installs its desktop bridge before any other plugin asks
// whether the page runs inside the program (`isDesktop`). Only a page the program opened
// carries its token (in the address, or kept by the tab); every other page loads nothing.
// The page's storage is brought to the program's copy of it first (bridge/storageCopy).
import { APP_WINDOW_TOKEN_KEY } from '~/utils/appWindow'
import type { AppWindowBridge } from '~/bridge/appWindow'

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
    // Read before the bridge takes the token, and the copy's revision with it, out of the address.
    const firstHash = location.hash
    const [{ installAppWindowBridge }, { startStorageCopy }] =
      await Promise.all([import('~/bridge/appWindow'), import('~/bridge/storageCopy')])
    if (!installAppWindowBridge()) return
    // The page's storage as the program keeps it, before anything reads a key.
    const bridge = (window as unknown as { __DESKTOP_BRIDGE__: AppWindowBridge }).__DESKTOP_BRIDGE__
    if (await startStorageCopy(window, firstHash, (cmd, args) => bridge.invoke(cmd, args)) === 'restored') {
      location.reload()
      // The app does not start on keys that are about to be read again.
      await new Promise(() => {})
    }
    // The router took the first address, token and all, before the bridge took the token
    // out of it, and puts it back with its first navigation: out again once that is done.
    const router = useRouter()
    void router.isReady().then(() => {
      const route = router.currentRoute.value
      if (route.hash.startsWith('#token=')) void router.replace({ path: route.path, query: route.query, hash: '' })
    })
  },
})
