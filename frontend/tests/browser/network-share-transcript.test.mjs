// The phone pages' stand-in for the program's network sharing speaks the protocol as the
// program does: every case of the protocol transcript (the one the program's hub is tested
// against) played over a real socket on 127.0.0.1, the stand-in's operator methods playing
// the operator.
import assert from 'node:assert/strict'
import { createHash, createHmac } from 'node:crypto'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, describe, test } from 'node:test'
import { WebSocket } from 'ws'
import { startShareStandIn, TRANSCRIPT } from '../helpers/share-standin.mjs'

const { example } = TRANSCRIPT
const WAIT_MS = 10_000
const sha256 = (bytes) => createHash('sha256').update(bytes).digest()
const hmac = (key, message) => createHmac('sha256', key).update(message, 'utf8').digest('hex')
const hex = (h) => Buffer.from(h, 'hex')

/** A socket whose messages and close are read one at a time, each within a bounded wait. */
async function open(url) {
  const ws = new WebSocket(url.replace('http:', 'ws:') + TRANSCRIPT.socket, { origin: url })
  const queue = []
  let waiter = null
  const push = (item) => {
    queue.push(item)
    waiter?.()
  }
  ws.on('message', (data) => push({ message: JSON.parse(String(data)) }))
  ws.on('close', (code) => push({ closed: code }))
  await new Promise((ok, fail) => {
    ws.once('open', ok)
    ws.once('error', fail)
  })
  const next = async () => {
    const deadline = Date.now() + WAIT_MS
    while (!queue.length) {
      if (Date.now() > deadline) throw new Error('nothing came')
      await new Promise((ok) => {
        waiter = ok
        setTimeout(ok, 100)
      })
      waiter = null
    }
    return queue.shift()
  }
  return { ws, next }
}

/** Whether `got` is what `expected` describes, placeholders standing for their kind. */
function matches(expected, got, device) {
  if (expected === '$nonce' || expected === '$salt') return typeof got === 'string' && /^[0-9a-f]{32}$/.test(got)
  if (expected === '$time') return Number.isInteger(got)
  if (expected === '$device') return got === device
  if (expected && typeof expected === 'object') {
    if (!got || typeof got !== 'object') return false
    const keys = Object.keys(expected)
    return keys.length === Object.keys(got).length && keys.every((k) => k in got && matches(expected[k], got[k], device))
  }
  return expected === got
}

async function play(root, c) {
  const share = await startShareStandIn({ root, ...(c.given.quiet ? { helloWithinMs: 200 } : {}) })
  try {
    const phone = { token: example.token, pairingKey: '', nonce: '', salt: '' }
    if (c.given.pin) share.setPin(example.pin)
    if (c.given.paired) share.remotes.set(example.device, { name: example.name, token: example.token })
    if (c.given.pairingKey) {
      share.newPairingKey()
      phone.pairingKey = share.pairingKey
    }
    const tokenKey = () => sha256(hex(phone.token))
    const fill = (m) => {
      if (!m || typeof m !== 'object' || Array.isArray(m)) return m
      const values = {
        $device: example.device,
        $pinProof: () => hmac(sha256(Buffer.concat([hex(phone.salt), Buffer.from(example.pin, 'utf8')])), phone.nonce),
        $pairProof: () => hmac(hex(phone.pairingKey), phone.nonce),
        $tokenProof: () => hmac(tokenKey(), phone.nonce),
      }
      const out = Object.fromEntries(Object.entries(m).map(([k, v]) => {
        const value = values[v]
        return [k, typeof value === 'function' ? value() : value ?? v]
      }))
      if (out.mac === '$mac') out.mac = hmac(tokenKey(), `${phone.nonce}\n${out.seq}\n${out.body}`)
      return out
    }
    const { ws, next } = await open(share.url)
    let closed = false
    for (const [i, step] of c.steps.entries()) {
      const where = `step ${i}: ${JSON.stringify(step)}`
      if (step.program) {
        const got = await next()
        assert.ok(got.message && matches(step.program, got.message, example.device), `${where}, got ${JSON.stringify(got)}`)
        if (got.message.type === 'welcome') Object.assign(phone, { nonce: got.message.nonce, salt: got.message.salt ?? '' })
      } else if ('phone' in step || 'hostile' in step) {
        const m = step.phone ?? step.hostile
        ws.send(typeof m === 'string' ? m : JSON.stringify(fill(m)))
      } else if (step.operator === 'publish') {
        share.publish(step.state, step.mode)
      } else if (step.operator === 'accept' || step.operator === 'refuse') {
        share.answerPairing(example.device, step.operator === 'accept')
        if (step.operator === 'accept') phone.token = hmac(hex(phone.pairingKey), `cantorio-remote:${example.device}:${phone.nonce}`)
      } else if (step.operator === 'revoke') {
        share.revoke(example.device)
      } else if ('closed' in step) {
        assert.deepEqual(await next(), { closed: step.closed }, where)
        closed = true
      } else {
        assert.fail(`no such step: ${where}`)
      }
    }
    if (!closed) {
      // Nothing more came: the next answer is the one to a ping sent now.
      ws.send('{"type":"ping","id":999}')
      assert.equal((await next()).message?.id, 999)
      ws.close()
    }
  } finally {
    await share.close()
  }
}

describe('the stand-in speaks the protocol transcript', () => {
  const root = mkdtempSync(join(tmpdir(), 'share-transcript-'))
  after(() => rmSync(root, { recursive: true, force: true }))
  for (const c of TRANSCRIPT.cases) test(c.name, () => play(root, c))
})

describe('the stand-in across sockets and waits, as the program', () => {
  const root = mkdtempSync(join(tmpdir(), 'share-standin-'))
  after(() => rmSync(root, { recursive: true, force: true }))
  const pair = async (share, key, device) => {
    const socket = await open(share.url)
    const { nonce } = (await socket.next()).message
    socket.ws.send(JSON.stringify({ type: 'pair', device, name: example.name, proof: hmac(hex(key), nonce) }))
    return { ...socket, nonce }
  }

  test('a wrong proof leaves the pairing key open; a request waiting for the operator outlives the hello wait', async () => {
    const share = await startShareStandIn({ root, helloWithinMs: 200 })
    try {
      share.newPairingKey()
      const key = share.pairingKey
      const wrong = await pair(share, 'ab'.repeat(16), example.device)
      assert.equal((await wrong.next()).message?.reason, 'key')
      const right = await pair(share, key, example.device)
      assert.deepEqual((await right.next()).message, { type: 'pairing' })
      await new Promise((ok) => setTimeout(ok, 400))
      share.answerPairing(example.device, true)
      assert.deepEqual((await right.next()).message, { type: 'paired', device: example.device })
      assert.equal((await right.next()).message?.type, 'state')
      // Any first number counts, as long as each next one is higher.
      const token = hmac(hex(key), `cantorio-remote:${example.device}:${right.nonce}`)
      const body = '{"action":"play"}'
      right.ws.send(JSON.stringify({ type: 'command', seq: 0, body, mac: hmac(sha256(hex(token)), `${right.nonce}\n0\n${body}`) }))
      assert.deepEqual((await right.next()).message, { type: 'ack', seq: 0 })
      right.ws.close()
    } finally {
      await share.close()
    }
  })
})
