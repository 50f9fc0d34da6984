// A stand-in for the program's network sharing, so the phone pages can be tested in a real
// browser on their own: the built site over HTTP on 127.0.0.1 and the phones' WebSocket at
// /__cantorio__/red, speaking the program's protocol (welcome and hello, the PIN proof, the
// pairing of a remote with the operator's answer, remote commands whose MAC is checked on
// every message with node's own HMAC, clock pings, the latest state pushed to every
// accepted phone, revoking a remote). The test plays the operator through its methods.
// Its socket path, texts and close codes are the protocol transcript's, which the program's
// hub and the pages' unit tests are checked against too.
//
//   const share = await startShareStandIn({ root: SITE })
//   share.publish(state, 'cantado'); share.url; await share.close()

import { createHash, createHmac, randomBytes, timingSafeEqual } from 'node:crypto'
import { readFileSync } from 'node:fs'
import { createServer } from 'node:http'
import { resolve } from 'node:path'
import { WebSocketServer } from 'ws'
import { resolveRequest, sendFile } from './static-server.mjs'

/** The phones' protocol as the program speaks it, case by case. */
export const TRANSCRIPT = JSON.parse(readFileSync(new URL('../../../tests/network_share/protocol-transcript.json', import.meta.url), 'utf8'))
const { texts: TEXTS, closeCodes: CLOSE } = TRANSCRIPT
export const SOCKET_PATH = TRANSCRIPT.socket
const HELLO_WITHIN_MS = 10_000
const NAME_MAX = 60
const MESSAGE_MAX = 4096
const MODES = ['cantado', 'instrumental', 'acapella']
const ID = /^[0-9a-f]{32}$/

const hmacHex = (key, message) => createHmac('sha256', key).update(message, 'utf8').digest('hex')
// What the program keeps and keys proofs with: a salted digest of the PIN, a digest of a token.
const sha256 = (bytes) => createHash('sha256').update(bytes).digest()
const pinKey = (pin, salt) => sha256(Buffer.concat([Buffer.from(salt, 'hex'), Buffer.from(pin, 'utf8')]))
const tokenKey = (token) => sha256(Buffer.from(token, 'hex'))
const sameHex = (a, b) => typeof a === 'string' && a.length === b.length && timingSafeEqual(Buffer.from(a), Buffer.from(b))
const neutral = () => ({ hymn: null, lyrics: null, position: 0, at: 0, playing: false, duration: 0, black: false, showLyrics: true, colorMode: 'dark' })

function validAction(body) {
  let a
  try {
    a = JSON.parse(body)
  } catch {
    return null
  }
  if (!a || typeof a !== 'object' || Array.isArray(a)) return null
  // Exactly the action's own fields, as the program takes them.
  const fields = Object.keys(a).length
  if (a.action === 'hymn' && fields === 2) return Number.isInteger(a.number) && a.number >= 1 && a.number <= 613 ? { action: 'hymn', number: a.number } : null
  if (['toggle', 'play', 'pause', 'previous', 'next', 'black'].includes(a.action) && fields === 1) return { action: a.action }
  if (a.action === 'mode' && fields === 2) return MODES.includes(a.mode) ? { action: 'mode', mode: a.mode } : null
  return null
}

/**
 * `clockOffsetMs`: how far the program's clock runs from this machine's, so a test can see
 * the phones draw at the program's time rather than their own. `helloWithinMs`: how long a
 * socket may stay silent.
 */
export async function startShareStandIn({ root, clockOffsetMs = 0, helloWithinMs = HELLO_WITHIN_MS } = {}) {
  const site = resolve(root)
  const now = () => Date.now() + clockOffsetMs
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1')
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { Allow: 'GET, HEAD' })
      return res.end()
    }
    if (url.pathname.startsWith('/__cantorio__/')) {
      res.writeHead(404)
      return res.end()
    }
    const { file, status } = resolveRequest(site, url.pathname)
    if (!file) {
      res.writeHead(404)
      return res.end()
    }
    sendFile(req, res, file, status, { compress: true })
  })
  const wss = new WebSocketServer({ noServer: true, maxPayload: MESSAGE_MAX })

  const share = {
    url: '',
    pin: null,
    state: neutral(),
    mode: null,
    /** Whether new sockets are taken: off, the program seems gone to the phones. */
    reachable: true,
    clients: new Set(),
    /** Remotes the operator accepted: device → { name, token } (the token keys every command's MAC). */
    remotes: new Map(),
    /** Requests waiting for the operator: device → { client, name, key }. */
    pending: new Map(),
    pairingKey: null,
    /** Commands carried out, in order: { device, action }. */
    commands: [],
    now,
  }

  server.on('upgrade', (req, socket, head) => {
    const host = req.headers.host ?? ''
    const url = new URL(req.url ?? '/', 'http://127.0.0.1')
    const port = server.address().port
    const refuse = (status) => {
      socket.end(`HTTP/1.1 ${status}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`)
    }
    if (!share.reachable) return socket.destroy()
    if (url.pathname !== SOCKET_PATH) return refuse('404 Not Found')
    if (host !== `127.0.0.1:${port}` && host !== `localhost:${port}`) return refuse('421 Misdirected Request')
    if (req.headers.origin !== `http://${host}`) return refuse('403 Forbidden')
    wss.handleUpgrade(req, socket, head, (ws) => accept(ws))
  })

  function send(client, message) {
    if (client.ws.readyState === client.ws.OPEN) client.ws.send(JSON.stringify(message))
  }
  const snapshot = () => ({ type: 'state', state: share.state, mode: share.mode })
  function refuse(client, reason, message, code) {
    send(client, { type: 'refused', reason, message })
    client.ws.close(code)
  }

  function accept(ws) {
    // `waiting`: a pairing request waits for the operator; `seq`: the last command's number.
    const client = { ws, nonce: randomBytes(16).toString('hex'), view: null, waiting: false, device: null, token: null, seq: null, accepted: false }
    share.clients.add(client)
    const helloTimer = setTimeout(() => client.view || client.waiting || ws.close(CLOSE.policy), helloWithinMs)
    ws.on('close', () => {
      clearTimeout(helloTimer)
      share.clients.delete(client)
      for (const [device, p] of share.pending) if (p.client === client) share.pending.delete(device)
    })
    ws.on('message', (data, binary) => {
      let m
      try {
        m = binary ? null : JSON.parse(String(data))
      } catch {
        m = null
      }
      receive(client, m)
    })
    send(client, { type: 'welcome', nonce: client.nonce, time: now(), pin: share.pin !== null, ...(share.pin !== null ? { salt: share.pinSalt } : {}) })
  }

  function acceptClient(client) {
    client.accepted = true
    send(client, snapshot())
  }

  function receive(client, m) {
    const invalid = () => {
      if (client.view === 'control') return refuse(client, 'unpaired', TEXTS.unpaired, CLOSE.unpaired)
      send(client, { type: 'error', message: TEXTS.badMessage })
    }
    if (!m || typeof m !== 'object') return invalid()
    if (m.type === 'ping' && Number.isInteger(m.id)) return send(client, { type: 'pong', id: m.id, time: now() })
    if (m.type === 'hello' && !client.view && !client.waiting) return hello(client, m)
    if (m.type === 'pair' && !client.view && !client.waiting) return pair(client, m)
    if (m.type === 'command' && client.view === 'control' && client.accepted) return command(client, m)
    return invalid()
  }

  function hello(client, m) {
    if (m.view === 'sala' || m.view === 'transmision') {
      client.view = m.view
      return acceptClient(client)
    }
    if (m.view === 'escenario') {
      client.view = 'escenario'
      if (share.pin !== null && !sameHex(m.proof, hmacHex(pinKey(share.pin, share.pinSalt), client.nonce))) {
        return refuse(client, 'pin', TEXTS.pinWrong, CLOSE.wrongPin)
      }
      return acceptClient(client)
    }
    if (m.view === 'control') {
      client.view = 'control'
      const remote = ID.test(m.device ?? '') ? share.remotes.get(m.device) : undefined
      const token = remote?.token
      if (!remote || !sameHex(m.proof, hmacHex(tokenKey(token), client.nonce))) {
        return refuse(client, 'unpaired', TEXTS.unpaired, CLOSE.unpaired)
      }
      client.device = m.device
      client.token = token
      return acceptClient(client)
    }
    send(client, { type: 'error', message: TEXTS.badMessage })
  }

  function pair(client, m) {
    const key = share.pairingKey
    if (!key || !ID.test(m.device ?? '') || typeof m.name !== 'string' || !sameHex(m.proof, hmacHex(Buffer.from(key, 'hex'), client.nonce))) {
      return refuse(client, 'key', TEXTS.badKey, CLOSE.unpaired)
    }
    // One device, once: the key is spent. Until the operator answers, the phone is neither
    // a remote nor any other view.
    share.pairingKey = null
    client.waiting = true
    const name = [...m.name].slice(0, NAME_MAX).join('')
    share.pending.set(m.device, { client, name, key })
    send(client, { type: 'pairing' })
  }

  function command(client, m) {
    const remote = share.remotes.get(client.device)
    const body = typeof m.body === 'string' ? m.body : ''
    const expected = hmacHex(tokenKey(client.token), `${client.nonce}\n${m.seq}\n${body}`)
    if (!remote || !Number.isInteger(m.seq) || (client.seq !== null && m.seq <= client.seq) || !sameHex(m.mac, expected)) {
      return refuse(client, 'unpaired', TEXTS.unpaired, CLOSE.unpaired)
    }
    client.seq = m.seq
    const action = validAction(body)
    if (!action) return send(client, { type: 'error', seq: m.seq, message: TEXTS.badCommand })
    share.commands.push({ device: client.device, action })
    send(client, { type: 'ack', seq: m.seq })
  }

  Object.assign(share, {
    /** The operator presents: every accepted phone gets the state (the neutral one for null). */
    publish(state, mode = share.mode) {
      share.state = state ?? neutral()
      share.mode = mode
      for (const c of share.clients) if (c.accepted) send(c, snapshot())
    },
    setPin(pin) {
      share.pin = pin || null
      share.pinSalt = randomBytes(16).toString('hex')
    },
    /** A new one-time key; the remote's address as the operator's code carries it. */
    newPairingKey() {
      share.pairingKey = randomBytes(16).toString('hex')
      return `${share.url}/control#pair=${share.pairingKey}`
    },
    answerPairing(device, accept) {
      const p = share.pending.get(device)
      if (!p) throw new Error(`no pairing request from ${device}`)
      share.pending.delete(device)
      if (!accept) return refuse(p.client, 'pairing', TEXTS.pairingRefused, CLOSE.unpaired)
      const token = hmacHex(Buffer.from(p.key, 'hex'), `cantorio-remote:${device}:${p.client.nonce}`)
      share.remotes.set(device, { name: p.name, token })
      Object.assign(p.client, { view: 'control', waiting: false, device, token })
      send(p.client, { type: 'paired', device })
      acceptClient(p.client)
    },
    revoke(device) {
      share.remotes.delete(device)
      for (const c of share.clients) if (c.device === device) refuse(c, 'unpaired', TEXTS.unpaired, CLOSE.unpaired)
    },
    /** The link drops: every socket cut, and new ones turned away while `reachable` is off. */
    dropAll() {
      for (const c of share.clients) c.ws.terminate()
    },
    /** Devices waiting for the operator's answer. */
    pendingDevices: () => [...share.pending.keys()],
    count(view) {
      return [...share.clients].filter((c) => c.accepted && c.view === view).length
    },
    close: () => new Promise((ok) => {
      for (const c of share.clients) c.ws.terminate()
      wss.close()
      server.closeAllConnections?.()
      server.close(() => ok())
    }),
  })

  await new Promise((ok, fail) => {
    server.once('error', fail)
    server.listen(0, '127.0.0.1', ok)
  })
  share.url = `http://127.0.0.1:${server.address().port}`
  return share
}
