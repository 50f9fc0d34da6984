// The phones' side of the program's network sharing, as pure functions: the messages a
// phone sends (hello, pairing, remote commands, each proved with HMAC-SHA256), the
// strict reading of what the program sends back, the estimate of the program's clock,
// and the link's states with their reconnect back-off. The socket itself lives in
// composables/useNetworkShare. HMAC comes from a plain script library: a page loaded
// over http from a LAN address is no secure context, so the browser's own crypto is off.

import { hmac } from '@noble/hashes/hmac.js'
import { sha256 } from '@noble/hashes/sha2.js'
import { bytesToHex, hexToBytes, utf8ToBytes } from '@noble/hashes/utils.js'
import { parseProjectionState, type ProjectionState } from '../projection/projection'
import { HYMN_COUNT, TRACK_KINDS, type TrackKind } from '../trackKinds'

/** Where the program listens for the phones' socket, on the address the page came from. */
export const SHARE_SOCKET_PATH = '/__cantorio__/red'

export type ShareView = 'sala' | 'escenario' | 'control' | 'transmision'

/** The texts the pages show. */
export const SHARE_TEXTS = {
  connecting: 'Conectando…',
  pinWrong: 'PIN incorrecto',
  unpaired: 'Este control no está emparejado',
  waiting: 'Esperando la confirmación del operador…',
  badCommand: 'Orden no válida',
} as const

/**
 * What a page says for each refusal: its own texts, not the server's words, so nothing
 * but these ever reaches the screen.
 */
export const REFUSAL_TEXTS: Record<RefusalReason, string> = {
  pin: SHARE_TEXTS.pinWrong,
  unpaired: SHARE_TEXTS.unpaired,
  pairing: 'El operador rechazó este control',
  key: 'Código de emparejamiento no válido',
}

/** Where a paired remote keeps its device id and token. */
export const REMOTE_STORAGE_KEY = 'cantorio-remote'

/** Stored credentials as read back; null unless both parts have their exact form. */
export function parseCredentials(text: string | null): RemoteCredentials | null {
  if (!text) return null
  try {
    const v = JSON.parse(text) as Partial<RemoteCredentials> | null
    return v && isId(v.device) && isToken(v.token) ? { device: v.device, token: v.token } : null
  } catch {
    return null
  }
}

/** The one-time pairing key from the address's fragment ("#pair=<32 hex>"); null without a valid one. */
export function pairingKeyOf(hash: string): string | null {
  const m = /^#pair=([0-9a-f]{32})$/.exec(hash)
  return m ? m[1]! : null
}

/** The socket's address for a page at `location`: wss beside https, ws beside http. */
export function shareSocketUrl(location: { protocol: string, host: string }): string {
  return `${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}${SHARE_SOCKET_PATH}`
}

const HEX32 = /^[0-9a-f]{32}$/
const HEX64 = /^[0-9a-f]{64}$/
export const isId = (v: unknown): v is string => typeof v === 'string' && HEX32.test(v)
export const isToken = (v: unknown): v is string => typeof v === 'string' && HEX64.test(v)

/** Hex HMAC-SHA256 of the UTF-8 text `message` under the key bytes. */
export function hmacHex(key: Uint8Array, message: string): string {
  return bytesToHex(hmac(sha256, key, utf8ToBytes(message)))
}

/** A new random id (32 hex) from the browser's generator, which works without a secure context. */
export function newDeviceId(): string {
  return bytesToHex(crypto.getRandomValues(new Uint8Array(16)))
}

// ---- what a phone sends ---------------------------------------------------------------------

export const pingMessage = (id: number) => ({ type: 'ping' as const, id })

export function salaHello() {
  return { type: 'hello' as const, view: 'sala' as const }
}

/** The live stream overlay's hello: it follows as the congregation does, with no login. */
export function overlayHello() {
  return { type: 'hello' as const, view: 'transmision' as const }
}

/**
 * The key a PIN proves itself with: SHA-256 of the program's salt (from the welcome) and the
 * PIN, which is what the program keeps instead of the PIN itself.
 */
export function pinKey(pin: string, salt: string | null): Uint8Array {
  const saltBytes = salt === null ? new Uint8Array(0) : hexToBytes(salt)
  const pinBytes = utf8ToBytes(pin)
  const joined = new Uint8Array(saltBytes.length + pinBytes.length)
  joined.set(saltBytes)
  joined.set(pinBytes, saltBytes.length)
  return sha256(joined)
}

/** The musicians' hello; with a PIN, its proof over this socket's nonce. */
export function escenarioHello(nonce: string, pin: string | null, salt: string | null = null) {
  return pin === null
    ? { type: 'hello' as const, view: 'escenario' as const }
    : { type: 'hello' as const, view: 'escenario' as const, proof: hmacHex(pinKey(pin, salt), nonce) }
}

/** The key of a remote's proofs: SHA-256 of its token, which is what the program keeps. */
export const tokenKey = (token: string): Uint8Array => sha256(hexToBytes(token))

export interface RemoteCredentials {
  device: string
  /** 64 hex: the secret both sides derived when the operator accepted the device. */
  token: string
}

export function controlHello(nonce: string, credentials: RemoteCredentials) {
  return { type: 'hello' as const, view: 'control' as const, device: credentials.device, proof: hmacHex(tokenKey(credentials.token), nonce) }
}

/** A remote's label for the operator, at most 60 characters. */
export const DEVICE_NAME_MAX = 60

export function pairMessage(nonce: string, key: string, device: string, name: string) {
  return { type: 'pair' as const, device, name: name.slice(0, DEVICE_NAME_MAX), proof: hmacHex(hexToBytes(key), nonce) }
}

/** The remote's token once the operator accepted it, derived from the one-time key. */
export function remoteToken(key: string, device: string, nonce: string): string {
  return hmacHex(hexToBytes(key), `cantorio-remote:${device}:${nonce}`)
}

/** A short name for this device from its browser's user-agent text ("Android", "iPhone"…). */
export function deviceLabel(userAgent: string): string {
  const known = ['iPhone', 'iPad', 'Android', 'Windows', 'Macintosh', 'Linux']
  const system = known.find((k) => userAgent.includes(k)) ?? 'Navegador'
  const browser = ['Firefox', 'Edg', 'Chrome', 'Safari'].find((b) => userAgent.includes(b))
  const label = browser ? `${system} · ${browser === 'Edg' ? 'Edge' : browser}` : system
  return label.slice(0, DEVICE_NAME_MAX)
}

export type RemoteAction =
  | { action: 'hymn', number: number }
  | { action: 'toggle' | 'play' | 'pause' | 'previous' | 'next' | 'black' }
  | { action: 'mode', mode: TrackKind }

/** A command, its MAC binding it to this socket's nonce and its place in the sequence. */
export function commandMessage(nonce: string, token: string, seq: number, action: RemoteAction) {
  const body = JSON.stringify(action)
  return { type: 'command' as const, seq, body, mac: hmacHex(tokenKey(token), `${nonce}\n${seq}\n${body}`) }
}

export const isHymnNumber = (n: unknown): n is number => Number.isInteger(n) && (n as number) >= 1 && (n as number) <= HYMN_COUNT

// ---- what the program sends -----------------------------------------------------------------

export type RefusalReason = 'pin' | 'unpaired' | 'pairing' | 'key'

export type ServerMessage =
  | { type: 'welcome', nonce: string, time: number, pin: boolean, salt: string | null }
  | { type: 'state', state: ProjectionState, mode: TrackKind | null }
  | { type: 'pong', id: number, time: number }
  | { type: 'refused', reason: RefusalReason, message: string }
  | { type: 'pairing' }
  | { type: 'paired', device: string }
  | { type: 'ack', seq: number }
  | { type: 'error', seq: number | null, message: string }

/** Longer answers than this are no message of the program's (it bounds its own at 4 KiB). */
const MESSAGE_MAX = 16 * 1024
const TEXT_MAX = 200
const REASONS: readonly RefusalReason[] = ['pin', 'unpaired', 'pairing', 'key']

const isTime = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0
const isText = (v: unknown): v is string => typeof v === 'string' && v.length <= TEXT_MAX
const isCount = (v: unknown): v is number => Number.isSafeInteger(v) && (v as number) >= 0

/** A message as received; null for anything that is not exactly one of the program's. */
export function parseServerMessage(data: unknown): ServerMessage | null {
  if (typeof data !== 'string' || data.length > MESSAGE_MAX) return null
  let m: unknown
  try {
    m = JSON.parse(data)
  } catch {
    return null
  }
  if (!m || typeof m !== 'object' || Array.isArray(m)) return null
  const o = m as Record<string, unknown>
  switch (o.type) {
    case 'welcome':
      if (!isId(o.nonce) || !isTime(o.time) || typeof o.pin !== 'boolean') return null
      if (o.salt != null && !isId(o.salt)) return null
      return { type: 'welcome', nonce: o.nonce, time: o.time, pin: o.pin, salt: isId(o.salt) ? o.salt : null }
    case 'state': {
      const state = parseProjectionState(o.state)
      const mode = o.mode === null || o.mode === undefined ? null : o.mode
      if (!state || (mode !== null && !TRACK_KINDS.includes(mode as TrackKind))) return null
      return { type: 'state', state, mode: mode as TrackKind | null }
    }
    case 'pong':
      return isCount(o.id) && isTime(o.time) ? { type: 'pong', id: o.id, time: o.time } : null
    case 'refused':
      return REASONS.includes(o.reason as RefusalReason) && isText(o.message) ? { type: 'refused', reason: o.reason as RefusalReason, message: o.message } : null
    case 'pairing':
      return { type: 'pairing' }
    case 'paired':
      return isId(o.device) ? { type: 'paired', device: o.device } : null
    case 'ack':
      return isCount(o.seq) ? { type: 'ack', seq: o.seq } : null
    case 'error':
      if (!isText(o.message) || (o.seq !== undefined && !isCount(o.seq))) return null
      return { type: 'error', seq: o.seq === undefined ? null : o.seq as number, message: o.message }
    default:
      return null
  }
}

// ---- the program's clock --------------------------------------------------------------------

export interface ClockSample {
  /** This device's clock when the ping left. */
  sent: number
  /** This device's clock when the pong came back. */
  received: number
  /** The program's clock in the pong. */
  time: number
}

/** Pings per estimate: the lowest round trip of these wins. */
export const CLOCK_SAMPLES = 5

/**
 * How far the program's clock runs ahead of this device's (ms; add it to Date.now()), from
 * the sample with the lowest round trip: the least delayed reply says the most. Samples
 * that came back before they left (a clock set meanwhile) are ignored; none left: null.
 */
export function clockOffset(samples: readonly ClockSample[]): { offset: number, roundTrip: number } | null {
  let best: ClockSample | null = null
  for (const s of samples) {
    if (![s.sent, s.received, s.time].every(Number.isFinite) || s.received < s.sent) continue
    if (!best || s.received - s.sent < best.received - best.sent) best = s
  }
  if (!best) return null
  return { offset: best.time - (best.sent + best.received) / 2, roundTrip: best.received - best.sent }
}

// ---- the link ------------------------------------------------------------------------------

export type LinkPhase = 'connecting' | 'open' | 'refused'

export interface LinkState {
  phase: LinkPhase
  /** Failed connections in a row; sets the next wait. */
  failures: number
  refusal: { reason: RefusalReason, message: string } | null
}

export type LinkEvent =
  | { type: 'welcomed' }
  | { type: 'closed' }
  | { type: 'refused', reason: RefusalReason, message: string }
  | { type: 'retry' }

export const initialLink = (): LinkState => ({ phase: 'connecting', failures: 0, refusal: null })

/** A wrong PIN may be typed again; every other refusal ends the link until the page asks anew. */
export const isFinalRefusal = (reason: RefusalReason) => reason !== 'pin'

export function nextLink(link: LinkState, event: LinkEvent): LinkState {
  switch (event.type) {
    case 'welcomed':
      return { phase: 'open', failures: 0, refusal: link.phase === 'refused' ? link.refusal : null }
    case 'refused':
      return { phase: isFinalRefusal(event.reason) ? 'refused' : link.phase, failures: link.failures, refusal: { reason: event.reason, message: event.message } }
    case 'closed':
      if (link.phase === 'refused') return link
      return { phase: 'connecting', failures: link.failures + 1, refusal: link.refusal }
    case 'retry':
      return { phase: 'connecting', failures: 0, refusal: null }
  }
}

const BACKOFF_FIRST_MS = 500
const BACKOFF_MAX_MS = 10_000

/**
 * The wait before connecting again after `failures` failed connections: doubling from half
 * a second up to ten, spread by ±25 % (`random` in [0, 1)) so a room of phones that lost the
 * program together does not come back in one burst.
 */
export function reconnectDelay(failures: number, random = 0.5): number {
  const base = Math.min(BACKOFF_MAX_MS, BACKOFF_FIRST_MS * 2 ** Math.max(0, failures - 1))
  return Math.round(base * (0.75 + 0.5 * random))
}

// ---- what the musicians read ----------------------------------------------------------------

/** "3:07": whole seconds, rounded up so "0:00" means the end. */
export function formatTimeLeft(seconds: number): string {
  const s = Math.max(0, Math.ceil(seconds))
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`
}

/** "09:05", this device's local time of the instant `ms`. */
export function formatClock(ms: number): string {
  const d = new Date(ms)
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`
}
