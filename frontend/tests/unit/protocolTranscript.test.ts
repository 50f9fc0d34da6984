// The phone pages' side of the protocol transcript the program's hub is tested against
// (tests/network_share/protocol-transcript.json): every message a page builds is the one
// the transcript sends, every answer of the program reads as it says, the refusals show the
// program's own texts, and the link ends each case in the phase the transcript names.
import { createHash, createHmac } from 'node:crypto'
import { readFileSync } from 'node:fs'
import { describe, expect, test } from 'vitest'
import {
  commandMessage, controlHello, escenarioHello, initialLink, nextLink, pairMessage, parseServerMessage, pingMessage,
  REFUSAL_TEXTS, overlayHello, remoteToken, salaHello, SHARE_SOCKET_PATH, SHARE_TEXTS, type LinkState, type RemoteAction, type ServerMessage,
} from '~/utils/share/networkShare'

type Message = Record<string, unknown>
interface Step { program?: Message, phone?: Message, hostile?: unknown, operator?: string, closed?: number }
interface Case { name: string, given: { pin?: boolean, paired?: boolean, pairingKey?: boolean, quiet?: boolean }, steps: Step[], link: LinkState['phase'] }
interface Transcript {
  socket: string
  texts: Record<'pinWrong' | 'unpaired' | 'pairingRefused' | 'badKey' | 'badMessage' | 'badCommand', string>
  closeCodes: Record<string, number>
  example: { nonce: string, salt: string, time: number, pin: string, pairingKey: string, device: string, name: string, token: string }
  cases: Case[]
}

const transcript = JSON.parse(
  readFileSync(new URL('../../../tests/network_share/protocol-transcript.json', import.meta.url), 'utf8'),
) as Transcript
const { example } = transcript

// The recipes as the transcript states them, with node's own crypto rather than the page's.
const sha256 = (bytes: Buffer) => createHash('sha256').update(bytes).digest()
const hmac = (key: Buffer, message: string) => createHmac('sha256', key).update(message, 'utf8').digest('hex')
const hexBytes = (hex: string) => Buffer.from(hex, 'hex')
const tokenKey = (token: string) => sha256(hexBytes(token))

/** A message of the transcript with its placeholders filled with the example's values. */
function fill(m: Message, token: string): Message {
  const values: Record<string, unknown> = {
    $nonce: example.nonce,
    $salt: example.salt,
    $time: example.time,
    $device: example.device,
    $pinProof: hmac(sha256(Buffer.concat([hexBytes(example.salt), Buffer.from(example.pin, 'utf8')])), example.nonce),
    $pairProof: hmac(hexBytes(example.pairingKey), example.nonce),
    $tokenProof: hmac(tokenKey(token), example.nonce),
  }
  const out = Object.fromEntries(Object.entries(m).map(([k, v]) => [k, typeof v === 'string' && v in values ? values[v] : v]))
  if (out.mac === '$mac') out.mac = hmac(tokenKey(token), `${example.nonce}\n${String(out.seq)}\n${String(out.body)}`)
  return out
}

/** What the page builds for the message the transcript says a phone sends. */
function built(m: Message, token: string): object {
  switch (m.type) {
    case 'ping':
      return pingMessage(m.id as number)
    case 'hello':
      if (m.view === 'sala') return salaHello()
      if (m.view === 'transmision') return overlayHello()
      if (m.view === 'escenario') return 'proof' in m ? escenarioHello(example.nonce, example.pin, example.salt) : escenarioHello(example.nonce, null)
      return controlHello(example.nonce, { device: example.device, token })
    case 'pair':
      return pairMessage(example.nonce, example.pairingKey, example.device, m.name as string)
    case 'command':
      return commandMessage(example.nonce, token, m.seq as number, JSON.parse(m.body as string) as RemoteAction)
    default:
      throw new Error(`no page builds ${String(m.type)}`)
  }
}

/** The program's message as the page holds it once read: absent optional fields as null. */
function asRead(m: Message): ServerMessage {
  if (m.type === 'welcome') return { salt: null, ...m } as ServerMessage
  if (m.type === 'error') return { seq: null, ...m } as ServerMessage
  return m as unknown as ServerMessage
}

describe('the protocol transcript, from the phone pages', () => {
  test('the socket and the texts are the program\'s', () => {
    expect(SHARE_SOCKET_PATH).toBe(transcript.socket)
    expect(REFUSAL_TEXTS).toEqual({
      pin: transcript.texts.pinWrong,
      unpaired: transcript.texts.unpaired,
      pairing: transcript.texts.pairingRefused,
      key: transcript.texts.badKey,
    })
    expect(SHARE_TEXTS.pinWrong).toBe(transcript.texts.pinWrong)
    expect(SHARE_TEXTS.unpaired).toBe(transcript.texts.unpaired)
    expect(SHARE_TEXTS.badCommand).toBe(transcript.texts.badCommand)
  })

  test.each(transcript.cases.map((c) => [c.name, c] as const))('%s', (_, c) => {
    let token = example.token
    let link = initialLink()
    for (const step of c.steps) {
      if (step.phone) {
        expect(built(step.phone, token), JSON.stringify(step.phone)).toEqual(fill(step.phone, token))
      } else if (step.program) {
        const sent = fill(step.program, token)
        const read = parseServerMessage(JSON.stringify(sent))
        expect(read, JSON.stringify(step.program)).toEqual(asRead(sent))
        if (read?.type === 'welcome') link = nextLink(link, { type: 'welcomed' })
        if (read?.type === 'refused') {
          expect(REFUSAL_TEXTS[read.reason]).toBe(read.message)
          link = nextLink(link, { type: 'refused', reason: read.reason, message: read.message })
        }
      } else if (step.operator === 'accept') {
        // Once paired, the remote's token is the one both sides derive from the key.
        token = remoteToken(example.pairingKey, example.device, example.nonce)
        expect(token).toBe(hmac(hexBytes(example.pairingKey), `cantorio-remote:${example.device}:${example.nonce}`))
      } else if (step.closed !== undefined) {
        expect(Object.values(transcript.closeCodes)).toContain(step.closed)
        link = nextLink(link, { type: 'closed' })
      }
    }
    expect(link.phase).toBe(c.link)
  })
})
