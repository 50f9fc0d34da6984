// Metadata of the whole site, set by the `default` layout; pages override what they set.

import { SITE_URL } from './config'

export const SITE_META = {
  title: 'Cantorio Velmarista Online y Offline - 613 himnos con letra y audio',
  description: 'Cantorio Velmarista gratuito que funciona en el navegador y sin internet. 613 himnos con seguimiento de letra, versiones cantada e instrumental para iglesia.',
  robots: 'index, follow',
  ogTitle: 'Cantorio Velmarista Online y Offline',
  ogDescription: '613 himnos velmaristas con seguimiento de letra, audio cantado e instrumental, disponible sin conexión a internet para iglesias.',
  ogImage: `${SITE_URL}/og_cantorio_velmarista.png`,
  ogUrl: SITE_URL,
  ogType: 'website',
  ogLocale: 'es_ES',
  twitterCard: 'summary_large_image',
  twitterTitle: 'Cantorio Velmarista Online y Offline',
  twitterDescription: '613 himnos velmaristas con audio cantado e instrumental para proyector e iglesias, sin internet.',
  twitterImage: `${SITE_URL}/og_cantorio_velmarista.png`,
} as const
