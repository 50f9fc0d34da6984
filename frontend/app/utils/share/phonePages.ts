// Where a phone page stands: served by the program's network sharing, or a copy of it on
// the website.

/**
 * Whether the page came from the program's network sharing: plain HTTP to an IPv4 address
 * or to this machine's own name, as the program serves it (it answers no other host). The
 * website is served under its domain name.
 */
export function servedByProgram(location: Pick<Location, 'protocol' | 'hostname'>): boolean {
  if (location.protocol !== 'http:') return false
  const host = location.hostname.toLowerCase()
  return host === 'localhost' || /^(?:(?:25[0-5]|2[0-4]\d|1?\d?\d)\.){3}(?:25[0-5]|2[0-4]\d|1?\d?\d)$/.test(host)
}
