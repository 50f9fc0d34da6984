// The head of a phone page (the congregation's, the musicians', the remote). These pages work
// only when the program serves them on the local network: there they are ordinary pages.
// The website carries the same files, where they lead nowhere; so the page as built tells
// search engines to leave it out (they read that before any script runs), and the page lifts
// that once it sees it is served by the program. The website's sitemap leaves them out too.
import { servedByProgram } from '~/utils/share/phonePages'

export function usePhonePageMeta(meta: { title: string, description: string }) {
  const indexable = ref(false)
  onMounted(() => {
    indexable.value = servedByProgram(window.location)
  })
  useSeoMeta({ ...meta, robots: () => (indexable.value ? 'index, follow' : 'noindex, nofollow') })
}
