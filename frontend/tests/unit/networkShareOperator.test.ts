// The operator's side of network sharing as pure rules: a remote's forwarded action reaching
// the right presenter handler (or none), the screen a step seeks to, and the share panel's
// status read from the shell and turned into its texts.
import { describe, expect, test } from 'vitest'
import { parseRemoteAction, runRemoteAction, screenStepTime, type RemoteActionHandlers } from '~/utils/player/remoteActions'
import { SHARE_PIN_PATTERN, deviceArrived, parseShareStatus, phonesConnectedText, shareViewAddresses } from '~/utils/share/shareStatus'

function recorder() {
  const calls: unknown[][] = []
  const handlers: Required<RemoteActionHandlers> = {
    hymn: (n) => calls.push(['hymn', n]),
    toggle: () => calls.push(['toggle']),
    play: () => calls.push(['play']),
    pause: () => calls.push(['pause']),
    previous: () => calls.push(['previous']),
    next: () => calls.push(['next']),
    black: () => calls.push(['black']),
    mode: (m) => calls.push(['mode', m]),
  }
  return { calls, handlers }
}

describe('remote actions', () => {
  test.each([
    [{ action: 'hymn', number: 1, device: 'ab' }, [['hymn', 1]]],
    [{ action: 'hymn', number: 613 }, [['hymn', 613]]],
    [{ action: 'toggle' }, [['toggle']]],
    [{ action: 'play' }, [['play']]],
    [{ action: 'pause' }, [['pause']]],
    [{ action: 'previous' }, [['previous']]],
    [{ action: 'next', device: 'ab' }, [['next']]],
    [{ action: 'black' }, [['black']]],
    [{ action: 'mode', mode: 'acapella' }, [['mode', 'acapella']]],
    // Malformed: nothing happens.
    [{ action: 'hymn', number: 0 }, []],
    [{ action: 'hymn', number: 614 }, []],
    [{ action: 'hymn', number: 12.5 }, []],
    [{ action: 'hymn', number: '12' }, []],
    [{ action: 'mode', mode: 'karaoke' }, []],
    [{ action: 'install_audio_pack' }, []],
    [{ action: 'toString' }, []],
    [{ cmd: 'next' }, []],
    [null, []],
    ['next', []],
  ])('%j', (payload, expected) => {
    const { calls, handlers } = recorder()
    expect(runRemoteAction(payload, handlers)).toBe(expected.length > 0)
    expect(calls).toEqual(expected)
  })

  test('an action whose handler the page lacks is not carried out', () => {
    expect(runRemoteAction({ action: 'next' }, { hymn: () => {} })).toBe(false)
    expect(runRemoteAction({ action: 'mode', mode: 'cantado' }, {})).toBe(false)
  })

  test('the parsed action carries no extra fields (the device stays out)', () => {
    expect(parseRemoteAction({ action: 'hymn', number: 5, device: 'x', extra: 1 })).toEqual({ action: 'hymn', number: 5 })
  })
})

describe('screen steps', () => {
  const seq = [10, 20.5, 35].map((timestamp, i) => ({ id: i, position: i, timestamp, verseId: 1, verseContentId: 1 }))
  test.each([
    // [display time, direction, target]
    [0, 'next', 10],
    [9.99, 'next', 10],
    [10, 'next', 20.5],
    [25, 'next', 35],
    [35, 'next', null],
    [99, 'next', null],
    [0, 'previous', 0],
    [15, 'previous', 0],
    [20.5, 'previous', 10],
    [30, 'previous', 10],
    [40, 'previous', 20.5],
  ] as const)('at %s, %s -> %s', (t, direction, target) => {
    expect(screenStepTime(seq, t, direction)).toBe(target)
  })

  test('a hymn without a sequence has no next screen', () => {
    expect(screenStepTime([], 5, 'next')).toBeNull()
  })
})

describe('share status', () => {
  const full = {
    enabled: true,
    port: 47614,
    addresses: [
      { address: '192.168.1.20', label: 'Wi-Fi', interface: 'wlan0', url: 'http://192.168.1.20:47614/sala' },
      { address: '10.0.0.5', label: 'Ethernet', interface: 'eth0', url: 'http://10.0.0.5:47614/sala' },
    ],
    connected: { sala: 3, escenario: 1, control: 1 },
    pin: true,
    remotes: [{ device: 'a'.repeat(32), name: 'Teléfono de Ana', paired: 1 }],
    pending: [{ device: 'b'.repeat(32), name: 'Tableta' }],
    firewall: { message: 'El cortafuegos bloquea el puerto', step: 'sudo ufw allow 47614/tcp' },
    error: null,
    overlay: { port: 47615, error: null },
  }

  test('a full status is kept as reported', () => {
    expect(parseShareStatus(full)).toEqual(full)
  })

  test.each([
    ['not an object', 'x', null],
    ['no enabled flag', { port: 1 }, null],
  ])('%s -> null', (_, value, expected) => {
    expect(parseShareStatus(value)).toBe(expected)
  })

  test('missing and wrong fields fall back to empty, one by one', () => {
    expect(parseShareStatus({
      enabled: false,
      port: 'x',
      addresses: [{ address: '1.2.3.4', url: 'javascript:alert(1)' }, { address: '', url: 'http://x/sala' }, 7, { address: '1.2.3.5', url: 'http://1.2.3.5:1/sala' }],
      connected: { sala: -2, escenario: 1.5 },
      remotes: [{ name: 'sin id' }],
      pending: 'no',
      firewall: { step: 'sin mensaje' },
      error: '',
      overlay: { port: 70000, error: '' },
    })).toEqual({
      enabled: false,
      port: null,
      addresses: [{ address: '1.2.3.5', label: 'Red', interface: '', url: 'http://1.2.3.5:1/sala' }],
      connected: { sala: 0, escenario: 0, control: 0 },
      pin: false,
      remotes: [],
      pending: [],
      firewall: null,
      error: null,
      overlay: { port: null, error: null },
    })
  })

  test.each([
    [{ sala: 0, escenario: 0, control: 0 }, '0 teléfonos conectados'],
    [{ sala: 1, escenario: 0, control: 0 }, '1 teléfono conectado'],
    [{ sala: 0, escenario: 0, control: 1 }, '1 teléfono conectado'],
    [{ sala: 3, escenario: 1, control: 1 }, '5 teléfonos conectados'],
    [{ sala: 1000, escenario: 0, control: 0 }, '1000 teléfonos conectados'],
  ])('%j -> %s', (connected, text) => {
    expect(phonesConnectedText(connected)).toBe(text)
  })

  test.each([
    ['http://192.168.1.20:47614/sala', { sala: 'http://192.168.1.20:47614/sala', escenario: 'http://192.168.1.20:47614/escenario' }],
    ['http://10.0.0.5:50123/sala', { sala: 'http://10.0.0.5:50123/sala', escenario: 'http://10.0.0.5:50123/escenario' }],
  ])('views of %s', (url, views) => {
    expect(shareViewAddresses({ url })).toEqual(views)
  })

  test.each([['1234', true], ['12345678', true], ['123', false], ['123456789', false], ['12a4', false], ['', false]])('PIN %j -> %s', (pin, ok) => {
    expect(SHARE_PIN_PATTERN.test(pin)).toBe(ok)
  })
})

describe('a pairing key used', () => {
  const ana = { device: 'a'.repeat(32), name: 'Ana', paired: 1 }
  const asking = { device: 'b'.repeat(32), name: 'Tableta' }
  const none = { pending: [], remotes: [] }
  test.each([
    ['nothing new', { pending: [], remotes: [ana] }, { pending: [], remotes: [ana] }, false],
    ['a device asks', none, { pending: [asking], remotes: [] }, true],
    ['the one asking is accepted', { pending: [asking], remotes: [] }, { pending: [], remotes: [{ ...asking, paired: 2 }] }, false],
    ['paired at once', none, { pending: [], remotes: [ana] }, true],
    ['a remote removed', { pending: [], remotes: [ana] }, none, false],
  ])('%s', (_name, before, after, arrived) => {
    expect(deviceArrived(before, after)).toBe(arrived)
  })
})
