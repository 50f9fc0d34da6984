// The files offered on the installation guide: installers and the offline audio pack,
// all on the download server named by `releasesBase`.

import { DEFAULT_RELEASES_BASE } from './config'
import { COMPLETE_TRACK_COUNT_TEXT } from '../trackKinds'

export interface DownloadItem {
  id: 'windows-exe' | 'linux-deb' | 'audio-pack-zip'
  os: 'windows' | 'linux' | 'audio'
  name: string
  badge: string
  format: string
  fileName: string
  icon: string
  primary: boolean
  description: string
  url: string
}

const ITEMS: Omit<DownloadItem, 'url'>[] = [
  {
    id: 'windows-exe',
    os: 'windows',
    name: 'Windows',
    badge: 'Recomendado',
    format: '.exe (64-bit)',
    fileName: 'cantorio-setup.exe',
    icon: 'i-lucide-monitor',
    primary: true,
    description: 'Instalador liviano para Windows 10 y 11. Incluye los 613 himnos; descarga los audios dentro de la app o cárgalos por USB.',
  },
  {
    id: 'linux-deb',
    os: 'linux',
    name: 'Debian / Ubuntu',
    badge: 'Linux DEB',
    format: '.deb (64-bit)',
    fileName: 'cantorio.deb',
    icon: 'i-lucide-terminal',
    primary: false,
    description: 'Paquete liviano oficial para Debian, Ubuntu y Linux Mint. Los audios offline se descargan una sola vez y persisten al actualizar.',
  },
  {
    id: 'audio-pack-zip',
    os: 'audio',
    name: 'Audios Offline',
    badge: 'USB / Opcional',
    format: '.zip (3.68 GB)',
    fileName: 'cantorio-audios.zip',
    icon: 'i-lucide-music',
    primary: false,
    description: `Paquete único con las ${COMPLETE_TRACK_COUNT_TEXT} pistas MP3 (cantado, instrumental y acapella). Útil para llevar en USB e importar sin internet.`,
  },
]

/** The configured releases base as it stands, or the built-in one when none is set. */
function releasesBaseOf(configured: unknown): string {
  return typeof configured === 'string' && configured.trim() !== '' ? configured : DEFAULT_RELEASES_BASE
}

/** The download list: each address is the releases base, "/" and the file name. */
export function downloadItems(configured: unknown): DownloadItem[] {
  const base = releasesBaseOf(configured)
  return ITEMS.map((item) => ({ ...item, url: `${base}/${item.fileName}` }))
}

/** Where the Debian package is fetched to update: the base without trailing "/", then "/cantorio.deb". */
export function debUpdateUrl(configured: unknown): string {
  return `${releasesBaseOf(configured).replace(/\/+$/, '')}/cantorio.deb`
}
