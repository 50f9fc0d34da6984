// The head of a phone page (the congregation's, the musicians', the remote). These pages work
// only when the program serves them on the local network: there they are ordinary pages.
// The website carries the same files, where they lead nowhere; so the page as built tells
// search engines to leave it out (they read that before any script runs), and the page lifts
// that once it sees it is served by the program. The website's sitemap leaves them out too.

/**
 * Whether the page came from the program's network sharing: plain HTTP to an IPv4 address
 * or this machine's own name, as the program serves it (it answers no other host); the
 * website is served under its domain name.
 */
export function servedByProgram(location: Pick<Location, 'protocol' | 'hostname'>): boolean {
  if (location.protocol !== 'http:') return false
  const host = location.hostname.toLowerCase()
  return host === 'localhost' || /^(?:(?:25[0-5]|2[0-4]\d|1?\d?\d)\.){3}(?:25[0-5]|2[0-4]\d|1?\d?\d)$/.test(host)
}

export function usePhonePageMeta(meta: { title: string, description: string }) {
  const indexable = ref(false)
  onMounted(() => {
    indexable.value = servedByProgram(window.location)
  })
  useSeoMeta({ ...meta, robots: () => (indexable.value ? 'index, follow' : 'noindex, nofollow') })
}
