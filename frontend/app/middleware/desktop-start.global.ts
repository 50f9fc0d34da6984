// The desktop program opens on the hymn finder: inside the shell, "/" becomes "/online",
// replacing the history entry so that "back" never returns to the landing page.
import { isDesktop } from '~/composables/desktopBridge'

export default defineNuxtRouteMiddleware((to) => {
  if (to.path === '/' && isDesktop()) {
    return navigateTo('/online', { replace: true })
  }
})
