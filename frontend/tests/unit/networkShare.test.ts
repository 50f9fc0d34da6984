// The phones' protocol: HMAC against the RFC 4231 vectors and node's own HMAC, the
// program's messages read strictly (hostile and malformed input refused), the clock
// estimate, the link's states and the texts the musicians read.
import { createHash, createHmac } from 'node:crypto'
import { describe, expect, test } from 'vitest'
import {
  clockOffset, commandMessage, controlHello, escenarioHello, formatTimeLeft, hmacHex, initialLink, nextLink,
  pairingKeyOf, pairMessage, parseCredentials, parseServerMessage, reconnectDelay, remoteToken, shareSocketUrl, type LinkState,
} from '~/utils/share/networkShare'
import { verseLabel } from '~/utils/player/lyricFollower'
import { neutralState } from '~/utils/projection/projection'

const hex = (h: string) => Uint8Array.from(Buffer.from(h, 'hex'))
const ascii = (s: string) => Uint8Array.from(Buffer.from(s, 'utf8'))
const nodeHmac = (key: Buffer | string, msg: string) => createHmac('sha256', key).update(msg, 'utf8').digest('hex')

describe('HMAC-SHA256', () => {
  test.each([
    ['RFC 4231 case 1', hex('0b'.repeat(20)), 'Hi There', 'b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7'],
    ['RFC 4231 case 2', ascii('Jefe'), 'what do ya want for nothing?', '5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843'],
    ['RFC 4231 case 6 (key longer than a block)', hex('aa'.repeat(131)), 'Test Using Larger Than Block-Size Key - Hash Key First', '60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54'],
    [
      'RFC 4231 case 7 (key and data longer than a block)', hex('aa'.repeat(131)),
      'This is a test using a larger than block-size key and a larger than block-size data. The key needs to be hashed before being used by the HMAC algorithm.',
      '9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2',
    ],
  ])('%s', (_, key, message, expected) => {
    expect(hmacHex(key, message)).toBe(expected)
  })

  const nonce = '0123456789abcdef0123456789abcdef'
  const key = 'fedcba9876543210fedcba9876543210'
  const device = 'aaaaaaaaaaaaaaaabbbbbbbbbbbbbbbb'

  test('the proofs and the token are the ones the program computes with its own HMAC', () => {
    // The PIN as UTF-8 text after the salt's bytes, hashed: what the program keeps.
    const salt = '00112233445566778899aabbccddeeff'
    const pinKey = (pin: string, s: string) => createHash('sha256').update(Buffer.concat([Buffer.from(s, 'hex'), Buffer.from(pin, 'utf8')])).digest()
    expect(escenarioHello(nonce, '4821', salt).proof).toBe(nodeHmac(pinKey('4821', salt), nonce))
    expect(escenarioHello(nonce, 'ñ1', salt).proof).toBe(nodeHmac(pinKey('ñ1', salt), nonce))
    expect(escenarioHello(nonce, '4821', null).proof).toBe(nodeHmac(pinKey('4821', ''), nonce))
    expect(escenarioHello(nonce, null)).toEqual({ type: 'hello', view: 'escenario' })
    // Keys and tokens as bytes (hex-decoded), not as their hex text.
    expect(pairMessage(nonce, key, device, 'Android · Chrome').proof).toBe(nodeHmac(Buffer.from(key, 'hex'), nonce))
    const token = remoteToken(key, device, nonce)
    expect(token).toBe(nodeHmac(Buffer.from(key, 'hex'), `cantorio-remote:${device}:${nonce}`))
    // A remote proves itself with the digest of its token, which is what the program keeps.
    const tokenKey = (t: string) => createHash('sha256').update(Buffer.from(t, 'hex')).digest()
    expect(controlHello(nonce, { device, token })).toEqual({ type: 'hello', view: 'control', device, proof: nodeHmac(tokenKey(token), nonce) })
  })

  test('a command binds the nonce, its number and its exact body', () => {
    const token = 'c'.repeat(64)
    const m = commandMessage(nonce, token, 7, { action: 'hymn', number: 25 })
    expect(m.body).toBe('{"action":"hymn","number":25}')
    expect(m.mac).toBe(nodeHmac(createHash('sha256').update(Buffer.from(token, 'hex')).digest(), `${nonce}\n7\n${m.body}`))
    expect(commandMessage(nonce, token, 8, { action: 'hymn', number: 25 }).mac).not.toBe(m.mac)
  })

  test('a device name is cut to 60 characters', () => {
    expect(pairMessage(nonce, key, device, 'x'.repeat(100)).name).toHaveLength(60)
  })
})

describe('parseServerMessage', () => {
  const nonce = 'ab'.repeat(16)
  const state = { ...neutralState('light'), hymn: 25, lyrics: '025', position: 3, at: 1_800_000_000_000, playing: true, duration: 180 }

  test.each([
    ['welcome with the PIN\'s salt', { type: 'welcome', nonce, time: 1_800_000_000_000, pin: true, salt: 'cd'.repeat(16) }],
    ['welcome without a PIN', { type: 'welcome', nonce, time: 1_800_000_000_000, pin: false, salt: null }],
    ['state with its mode', { type: 'state', state, mode: 'instrumental' }],
    ['neutral state, no mode', { type: 'state', state: neutralState(), mode: null }],
    ['pong', { type: 'pong', id: 3, time: 1_800_000_000_123 }],
    ['refused', { type: 'refused', reason: 'unpaired', message: 'Este control no está emparejado' }],
    ['pairing', { type: 'pairing' }],
    ['paired', { type: 'paired', device: nonce }],
    ['ack', { type: 'ack', seq: 4 }],
    ['error of a command', { type: 'error', seq: 4, message: 'Orden no válida' }],
  ])('%s', (_, message) => {
    expect(parseServerMessage(JSON.stringify(message))).toEqual(message)
  })

  test('a state keeps only its known fields; a message-level error has no number', () => {
    expect(parseServerMessage(JSON.stringify({ type: 'state', state: { ...state, extra: 1 }, mode: 'cantado', more: 2 })))
      .toEqual({ type: 'state', state, mode: 'cantado' })
    expect(parseServerMessage('{"type":"error","message":"Mensaje no válido"}')).toEqual({ type: 'error', seq: null, message: 'Mensaje no válido' })
  })

  test.each([
    ['not text', { type: 'pairing' }],
    ['binary', new ArrayBuffer(8)],
    ['bad JSON', '{"type":'],
    ['JSON but no object', '"welcome"'],
    ['an array', '[{"type":"pairing"}]'],
    ['null', 'null'],
    ['unknown type', '{"type":"invoke","cmd":"install_audio_pack"}'],
    ['type of another case', '{"type":"Welcome","nonce":"' + nonce + '","time":1,"pin":false}'],
    ['nonce too short', '{"type":"welcome","nonce":"abcd","time":1,"pin":false}'],
    ['nonce in capitals', `{"type":"welcome","nonce":"${nonce.toUpperCase()}","time":1,"pin":false}`],
    ['nonce with markup', `{"type":"welcome","nonce":"<img src=x onerror=alert(1)>","time":1,"pin":false}`],
    ['salt not hex', `{"type":"welcome","nonce":"${nonce}","time":1,"pin":true,"salt":"zz"}`],
    ['pin as a string', `{"type":"welcome","nonce":"${nonce}","time":1,"pin":"false"}`],
    ['time not finite', `{"type":"welcome","nonce":"${nonce}","time":1e400,"pin":false}`],
    ['state with a hymn as text', JSON.stringify({ type: 'state', state: { ...state, hymn: '25' }, mode: null })],
    ['state with an unknown mode', JSON.stringify({ type: 'state', state, mode: 'karaoke' })],
    ['state missing', '{"type":"state","mode":null}'],
    ['pong with a fractional id', '{"type":"pong","id":1.5,"time":2}'],
    ['pong with a negative time', '{"type":"pong","id":1,"time":-2}'],
    ['refusal of an unknown reason', '{"type":"refused","reason":"banned","message":"x"}'],
    ['refusal with a huge message', JSON.stringify({ type: 'refused', reason: 'pin', message: 'x'.repeat(5000) })],
    ['ack without a number', '{"type":"ack"}'],
    ['a message beyond any of the program\'s', JSON.stringify({ type: 'pairing', pad: 'x'.repeat(20_000) })],
  ])('refused: %s', (_, data) => {
    expect(parseServerMessage(data)).toBeNull()
  })

  test('a prototype key in the message changes nothing', () => {
    const parsed = parseServerMessage('{"type":"pairing","__proto__":{"polluted":true}}')
    expect(parsed).toEqual({ type: 'pairing' })
    expect(({} as Record<string, unknown>).polluted).toBeUndefined()
  })
})

describe('clockOffset', () => {
  test.each([
    ['one sample: the program read its clock half-way', [{ sent: 1000, received: 1040, time: 5020 }], 4000, 40],
    [
      'the lowest round trip wins over the others',
      [{ sent: 0, received: 300, time: 4400 }, { sent: 1000, received: 1010, time: 5005 }, { sent: 2000, received: 2200, time: 5900 }],
      4000, 10,
    ],
    ['a device clock ahead of the program gives a negative offset', [{ sent: 9000, received: 9020, time: 4010 }], -5000, 20],
    ['a sample that came back before it left is ignored', [{ sent: 500, received: 400, time: 0 }, { sent: 1000, received: 1100, time: 1050 }], 0, 100],
    ['not-finite readings are ignored', [{ sent: Number.NaN, received: 1, time: 1 }, { sent: 0, received: 2, time: 11 }], 10, 2],
  ])('%s', (_, samples, offset, roundTrip) => {
    expect(clockOffset(samples)).toEqual({ offset, roundTrip })
  })

  test('no usable sample gives no estimate', () => {
    expect(clockOffset([])).toBeNull()
    expect(clockOffset([{ sent: 5, received: 1, time: 3 }])).toBeNull()
  })
})

describe('the link', () => {
  const run = (events: Parameters<typeof nextLink>[1][]) => events.reduce<LinkState>(nextLink, initialLink())

  test.each([
    ['open once welcomed', [{ type: 'welcomed' }], 'open', 0, null],
    ['a drop goes back to connecting and counts', [{ type: 'welcomed' }, { type: 'closed' }, { type: 'closed' }], 'connecting', 2, null],
    ['welcomed again resets the count', [{ type: 'closed' }, { type: 'closed' }, { type: 'welcomed' }], 'open', 0, null],
    ['a wrong PIN keeps the link going', [{ type: 'welcomed' }, { type: 'refused', reason: 'pin', message: 'PIN incorrecto' }, { type: 'closed' }], 'connecting', 1, 'pin'],
    ['an unpaired remote stays refused after the close', [{ type: 'welcomed' }, { type: 'refused', reason: 'unpaired', message: 'x' }, { type: 'closed' }], 'refused', 0, 'unpaired'],
    ['a refused pairing stays refused', [{ type: 'refused', reason: 'pairing', message: 'x' }, { type: 'closed' }], 'refused', 0, 'pairing'],
    ['a retry after a refusal starts over', [{ type: 'refused', reason: 'key', message: 'x' }, { type: 'retry' }], 'connecting', 0, null],
  ] as const)('%s', (_, events, phase, failures, reason) => {
    const link = run([...events])
    expect(link.phase).toBe(phase)
    expect(link.failures).toBe(failures)
    expect(link.refusal?.reason ?? null).toBe(reason)
  })

  test('the back-off doubles to ten seconds, spread by a quarter either way', () => {
    expect([0, 1, 2, 3, 4, 5, 6, 20].map((n) => reconnectDelay(n))).toEqual([500, 500, 1000, 2000, 4000, 8000, 10000, 10000])
    expect(reconnectDelay(3, 0)).toBe(1500)
    expect(reconnectDelay(3, 0.999999)).toBe(2500)
  })

  test('the socket is on the page\'s own host', () => {
    expect(shareSocketUrl({ protocol: 'http:', host: '192.168.1.20:47614' })).toBe('ws://192.168.1.20:47614/__cantorio__/red')
    expect(shareSocketUrl({ protocol: 'https:', host: 'example.org' })).toBe('wss://example.org/__cantorio__/red')
  })
})

describe('the musicians\' texts', () => {
  test.each([
    [0, '0:00'], [-3, '0:00'], [0.2, '0:01'], [59.5, '1:00'], [187, '3:07'], [600, '10:00'],
  ])('time left %s s is %s', (s, text) => {
    expect(formatTimeLeft(s)).toBe(text)
  })

  const hymn = { verses: [{ number: 1 }, { number: 0 }, { number: 2 }, { number: 3 }, { number: 4 }] }
  test.each([
    [{ number: 2 }, 'Estrofa 2 de 4'],
    [{ number: 0 }, 'Coro'],
  ])('verse %o is %s', (verse, text) => {
    expect(verseLabel(hymn as never, verse)).toBe(text)
  })
})

describe('what a remote keeps', () => {
  const device = 'd'.repeat(32)
  const token = 'e'.repeat(64)
  test.each([
    ['stored credentials', JSON.stringify({ device, token }), { device, token }],
    ['nothing stored', null, null],
    ['not JSON', '{', null],
    ['a token too short', JSON.stringify({ device, token: 'e'.repeat(32) }), null],
    ['a device in capitals', JSON.stringify({ device: device.toUpperCase(), token }), null],
    ['JSON null', 'null', null],
  ])('%s', (_, text, expected) => {
    expect(parseCredentials(text)).toEqual(expected)
  })

  test.each([
    ['#pair=' + '0a'.repeat(16), '0a'.repeat(16)],
    ['', null],
    ['#pair=' + '0a'.repeat(15), null],
    ['#pair=' + '0A'.repeat(16), null],
    ['#pair=' + '0a'.repeat(16) + '&x=1', null],
  ])('fragment %j', (hash, key) => {
    expect(pairingKeyOf(hash)).toBe(key)
  })
})
