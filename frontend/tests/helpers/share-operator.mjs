// The operator's side of network sharing as the desktop shell offers it, for browser tests
// of the site without the program: a scripted desktop bridge installed before any page
// script (`context.addInitScript(fakeBridge, { share, trackUrl, onStatus })`, then
// `window.__fake.pairUrl = …` for the pairing code), the share status it starts from, and
// the text of a QR code read back from a screenshot, as a phone's camera reads it.
import jsQR from 'jsqr'
import { PNG } from 'pngjs'

/** The share status of a program with sharing off, with `over` changed. */
export const offStatus = (over = {}) => ({
  enabled: false, port: null, addresses: [], connected: { sala: 0, escenario: 0, control: 0 },
  pin: false, remotes: [], pending: [], firewall: null, error: null, ...over,
})

// Runs in the page: a shell that keeps the share status, answers the share commands as the
// agreed interface says, and records every call.
export function fakeBridge({ share, trackUrl, onStatus }) {
  const fake = {
    share,
    onStatus,
    calls: [],
    handlers: new Map(),
    emit(event, payload) {
      for (const h of fake.handlers.get(event) ?? []) h({ event, id: 1, payload })
    },
    setShare(over) {
      fake.share = { ...fake.share, ...over }
      fake.emit('network-share://status', fake.share)
    },
  }
  window.__fake = fake
  const answer = (value) => Promise.resolve(JSON.parse(JSON.stringify(value)))
  window.__DESKTOP_BRIDGE__ = {
    invoke(cmd, args) {
      fake.calls.push([cmd, JSON.parse(JSON.stringify(args ?? {}))])
      const s = fake.share
      switch (cmd) {
        case 'get_audio_status': return answer({ ready: true, totalCount: 3, cantadoCount: 1, instrumentalCount: 1, acapellaCount: 1, foundDownloadZip: null })
        case 'hymn_audio_url': return answer(trackUrl)
        case 'network_share_status': return answer(s)
        case 'network_share_set_enabled':
          fake.share = args.enabled ? { ...s, ...fake.onStatus, enabled: true } : { ...s, enabled: false, port: null, addresses: [] }
          return answer(fake.share)
        case 'network_share_publish': return answer(null)
        case 'network_share_new_pairing_key': return answer({ url: fake.pairUrl, key: 'k', expires: Date.now() + 600000 })
        case 'network_share_answer_pairing': {
          const asked = s.pending.find((p) => p.device === args.device)
          fake.share = {
            ...s,
            pending: s.pending.filter((p) => p.device !== args.device),
            remotes: args.accept && asked ? [...s.remotes, { ...asked, paired: Date.now() }] : s.remotes,
          }
          return answer(fake.share)
        }
        case 'network_share_revoke':
          fake.share = { ...s, remotes: s.remotes.filter((r) => r.device !== args.device) }
          return answer(fake.share)
        case 'network_share_set_pin':
          fake.share = { ...s, pin: args.pin !== '' }
          return answer(fake.share)
        default: return Promise.reject(`orden desconocida: ${cmd}`)
      }
    },
    listen(event, handler) {
      if (!fake.handlers.has(event)) fake.handlers.set(event, new Set())
      fake.handlers.get(event).add(handler)
      return Promise.resolve(() => {
        fake.handlers.get(event).delete(handler)
        return Promise.resolve()
      })
    },
    open() { return Promise.resolve(null) },
  }
}

/** The text a QR code on the page holds, read from a screenshot of it as a phone's camera would. */
export async function decodeQr(locator) {
  const png = PNG.sync.read(await locator.screenshot())
  const found = jsQR(new Uint8ClampedArray(png.data.buffer, png.data.byteOffset, png.data.length), png.width, png.height)
  return found?.data ?? null
}
