// The operator's view of network sharing: the status the desktop program reports, read
// field by field, and the texts the share panel shows from it (phones connected, the two
// views' addresses of each network, the musicians' PIN rule).

export type ShareAddressLabel = 'Wi-Fi' | 'Ethernet' | 'Red'

export interface ShareAddress {
  address: string
  label: string
  interface: string
  /** The congregation view's address on this network (…/sala). */
  url: string
}

export interface ShareRemote {
  device: string
  name: string
  paired: number
}

export interface SharePending {
  device: string
  name: string
}

export interface ShareStatus {
  enabled: boolean
  port: number | null
  addresses: ShareAddress[]
  connected: { sala: number, escenario: number, control: number }
  pin: boolean
  remotes: ShareRemote[]
  pending: SharePending[]
  firewall: { message: string, step: string } | null
  error: string | null
  /** The live stream overlay's server on this computer: its port once it listens, or why it could not. */
  overlay: { port: number | null, error: string | null }
}

/** What `network_share_new_pairing_key` answers: the remote's QR address and when its key expires. */
export interface SharePairingKey {
  url: string
  key: string
  expires: number
}

const str = (v: unknown): string => (typeof v === 'string' ? v : '')
const count = (v: unknown): number => (typeof v === 'number' && Number.isInteger(v) && v > 0 ? v : 0)
const list = (v: unknown): Record<string, unknown>[] =>
  Array.isArray(v) ? v.filter((x): x is Record<string, unknown> => !!x && typeof x === 'object') : []

/** The shell's status object as the panel uses it; null when it is no status at all. */
export function parseShareStatus(value: unknown): ShareStatus | null {
  if (!value || typeof value !== 'object') return null
  const s = value as Record<string, unknown>
  if (typeof s.enabled !== 'boolean') return null
  const connected = (s.connected && typeof s.connected === 'object' ? s.connected : {}) as Record<string, unknown>
  const firewall = s.firewall && typeof s.firewall === 'object' ? s.firewall as Record<string, unknown> : null
  return {
    enabled: s.enabled,
    port: typeof s.port === 'number' && Number.isInteger(s.port) ? s.port : null,
    addresses: list(s.addresses)
      .map((a) => ({ address: str(a.address), label: str(a.label) || 'Red', interface: str(a.interface), url: str(a.url) }))
      .filter((a) => a.address !== '' && /^https?:\/\//.test(a.url)),
    connected: { sala: count(connected.sala), escenario: count(connected.escenario), control: count(connected.control) },
    pin: s.pin === true,
    remotes: list(s.remotes)
      .map((r) => ({ device: str(r.device), name: str(r.name), paired: typeof r.paired === 'number' ? r.paired : 0 }))
      .filter((r) => r.device !== ''),
    pending: list(s.pending).map((p) => ({ device: str(p.device), name: str(p.name) })).filter((p) => p.device !== ''),
    firewall: firewall && str(firewall.message) ? { message: str(firewall.message), step: str(firewall.step) } : null,
    error: typeof s.error === 'string' && s.error !== '' ? s.error : null,
    overlay: parseOverlayStatus(s.overlay),
  }
}

function parseOverlayStatus(value: unknown): ShareStatus['overlay'] {
  const o = (value && typeof value === 'object' ? value : {}) as Record<string, unknown>
  return {
    port: Number.isInteger(o.port) && (o.port as number) > 0 && (o.port as number) < 65536 ? o.port as number : null,
    error: typeof o.error === 'string' && o.error !== '' ? o.error : null,
  }
}

/** Every device on a view counts as a phone: "1 teléfono conectado", "N teléfonos conectados". */
export function phonesConnectedText(connected: ShareStatus['connected']): string {
  const n = connected.sala + connected.escenario + connected.control
  return n === 1 ? '1 teléfono conectado' : `${n} teléfonos conectados`
}

/** The two views' addresses of one network: the congregation's (as reported) and the musicians'. */
export function shareViewAddresses(entry: Pick<ShareAddress, 'url'>): { sala: string, escenario: string } {
  try {
    const origin = new URL(entry.url).origin
    return { sala: `${origin}/sala`, escenario: `${origin}/escenario` }
  } catch {
    return { sala: entry.url, escenario: '' }
  }
}

/**
 * Whether a device asked to pair, or was paired, between two statuses: a device in `after`'s
 * requests or remotes that `before` had in neither. A pairing key serves once, so its QR
 * has been used then.
 */
export function deviceArrived(before: Pick<ShareStatus, 'pending' | 'remotes'>, after: Pick<ShareStatus, 'pending' | 'remotes'>): boolean {
  const known = new Set([...before.pending, ...before.remotes].map((d) => d.device))
  return [...after.pending, ...after.remotes].some((d) => !known.has(d.device))
}

/** The musicians' PIN as the shell accepts it: 4 to 8 digits. */
export const SHARE_PIN_PATTERN = /^\d{4,8}$/
export const SHARE_PIN_RULE = 'El PIN debe tener de 4 a 8 cifras'

/** A device's name, or a stand-in when it sent none. */
export const deviceName = (name: string): string => name.trim() || 'Dispositivo sin nombre'
