// Built-in addresses used when the public configuration leaves `audioBase` or
// `releasesBase` empty. Both are outside HTTPS servers of the same project.

export const DEFAULT_AUDIO_BASE = 'https://audios.cantorio.vantroska.com'
export const DEFAULT_RELEASES_BASE = 'https://descargas.cantorio.vantroska.com'

/** Public address of the website edition (canonical links, social previews). */
export const SITE_URL = 'https://cantorio.vantroska.com'

/** A configured base address, or the fallback when empty; never with a trailing slash. */
export function resolveBase(configured: unknown, fallback: string): string {
  const value = typeof configured === 'string' ? configured.trim() : ''
  return (value || fallback).replace(/\/+$/, '')
}
