// The player's decisions without a page: sources and the local-to-remote move, switches
// that land even when no new metadata comes, refused plays, the end of the recording, and
// the visible state read from the element's properties.
import { describe, expect, test } from 'vitest'
import {
  createAdvanceWatch, createPlayer, createReadGate, initialPlayerState, snapshotOf, stalledAfter, withRetry, type MediaSnapshot, type PlayerEffect,
} from '~/utils/player/playerState'
import type { TrackKind } from '~/utils/trackKinds'

const REMOTE: Record<TrackKind, string> = {
  cantado: 'https://audio.test/cantado/538.mp3',
  instrumental: 'https://audio.test/instrumental/538.mp3',
  acapella: 'https://audio.test/acapella/538.mp3',
}
const LOCAL = (kind: TrackKind) => `http://127.0.0.1:4000/token/${kind}/538.mp3`

const media = (over: Partial<MediaSnapshot> = {}): MediaSnapshot => ({
  currentTime: 0, duration: Number.NaN, readyState: 0, paused: true, ended: false, bufferedEnd: 0, stalled: false, advancing: false, ...over,
})
const types = (fx: PlayerEffect[]) => fx.map((e) => e.type)
const warnings = (fx: PlayerEffect[]) => fx.filter((e) => e.type === 'warn').map((e) => (e as { args: unknown[] }).args[0])

/** A player of the desktop shell whose cantado track is loaded and playing at `at` seconds. */
function playingLocally(at = 30) {
  const p = createPlayer(initialPlayerState(true, 'cantado', REMOTE))
  const gen = p.beginRead('cantado')!
  expect(p.endRead('cantado', LOCAL('cantado'), gen)).toEqual([{ type: 'load', url: LOCAL('cantado') }])
  p.setPlaying(true)
  p.observe(media({ readyState: 4, duration: 69.1, paused: false, currentTime: at }))
  return p
}

/** A website player whose recording failed to load: the error badge is up. */
function failedOnTheWebsite() {
  const p = createPlayer(initialPlayerState(false, 'cantado', REMOTE))
  expect(p.sync()).toEqual([{ type: 'load', url: REMOTE.cantado }])
  p.setPlaying(true)
  expect(types(p.sourceError(0))).toEqual(['pause'])
  expect(p.state).toMatchObject({ loadError: true, playing: false })
  return p
}

describe('sources', () => {
  test('inside the shell the element waits for the local read, then plays the local track', () => {
    const p = createPlayer(initialPlayerState(true, 'cantado', REMOTE))
    expect(p.sync()).toEqual([])
    expect(p.sourceUrl()).toBe('')
    const gen = p.beginRead('cantado')
    expect(gen).toBe(0)
    expect(p.beginRead('cantado')).toBeNull()
    expect(p.visible(media()).loading).toBe(true)
    expect(p.endRead('cantado', LOCAL('cantado'), gen!)).toEqual([{ type: 'load', url: LOCAL('cantado') }])
  })

  test('a failed read uses the audio server at once; a read of an older hymn is dropped', () => {
    const p = createPlayer(initialPlayerState(true, 'cantado', REMOTE))
    const old = p.beginRead('cantado')!
    p.changeHymn(REMOTE, 'cantado')
    expect(p.endRead('cantado', 'blob:old', old)).toEqual([{ type: 'release', url: 'blob:old' }])
    const gen = p.beginRead('cantado')!
    expect(p.endRead('cantado', null, gen)).toEqual([{ type: 'load', url: REMOTE.cantado }])
  })

  test('an unplayable local track moves once to the audio server, where it stopped, playing', () => {
    const p = playingLocally(30)
    p.elementPlaying(false) // a load start or a stall clears the flag
    const fx = p.sourceError(30)
    expect(warnings(fx)).toEqual(['[PlayHymn] Pista local (cantado) no disponible; activando stream online...'])
    expect(fx.filter((e) => e.type === 'load')).toEqual([{ type: 'load', url: REMOTE.cantado }])
    expect(p.state).toMatchObject({ pendingSeek: 30, resumeAfterSwitch: true, loadError: false })
    const landed = p.observe(media({ readyState: 1, duration: 69.1 }))
    expect(landed[0]).toEqual({ type: 'seek', time: 30 })
    expect(types(landed)).toContain('play')
    // The audio server failing too: the badge.
    expect(types(p.sourceError(30))).toEqual(['pause'])
    expect(p.state.loadError).toBe(true)
  })

  test('source errors while a read runs, or with no source, are not acted on', () => {
    const p = playingLocally()
    p.state.reading.instrumental = true
    expect(p.sourceError(5)).toEqual([])
    const q = createPlayer(initialPlayerState(true, 'cantado', REMOTE))
    expect(q.sourceError(0)).toEqual([])
  })

  test('"Reintentar" on the website asks with retry=1, then retry=2; in the shell it reads again', () => {
    const p = failedOnTheWebsite()
    p.beginRetry()
    expect(p.finishRetry()).toEqual([{ type: 'load', url: `${REMOTE.cantado}?retry=1` }, { type: 'play' }])
    p.sourceError(0)
    p.beginRetry()
    expect(p.finishRetry()[0]).toEqual({ type: 'load', url: `${REMOTE.cantado}?retry=2` })
    expect(withRetry('https://a.test/x.mp3?v=1', 3)).toBe('https://a.test/x.mp3?v=1&retry=3')

    // Desktop: the library still lacks the track, so the same remote address loads anew.
    const d = createPlayer(initialPlayerState(true, 'cantado', REMOTE))
    d.endRead('cantado', null, d.beginRead('cantado')!)
    d.sourceError(0)
    d.beginRetry()
    expect(d.state.localUnavailable.cantado).toBe(false)
    d.endRead('cantado', null, d.beginRead('cantado')!)
    expect(d.finishRetry()).toEqual([{ type: 'reload' }, { type: 'play' }])
  })
})

describe('a refused play while the element holds an error', () => {
  test('pressing Play instead of "Reintentar" brings the error badge back and the button to paused', () => {
    const p = failedOnTheWebsite()
    expect(types(p.togglePlay())).toEqual(['play'])
    expect(p.state.loadError).toBe(false) // for the moment of the request
    const fx = p.playRefused(new DOMException('not supported', 'NotSupportedError'), REMOTE.cantado, true, 0)
    expect(p.state).toMatchObject({ loadError: true, playing: false })
    expect(warnings(fx)).toEqual([])
    expect(p.visible(media({ duration: Number.NaN, readyState: 0 })).loading).toBe(false)
  })

  test('the same in the shell after the local track and the audio server both failed', () => {
    const p = playingLocally()
    p.sourceError(10)
    p.sourceError(10)
    p.togglePlay()
    p.playRefused(new DOMException('x', 'NotSupportedError'), REMOTE.cantado, true, 10)
    expect(p.state).toMatchObject({ loadError: true, playing: false })
  })

  test('aborts and requests for a replaced source change nothing; other refusals pause with a warning', () => {
    const p = playingLocally()
    expect(p.playRefused(new DOMException('cut', 'AbortError'), LOCAL('cantado'), false, 0)).toEqual([])
    expect(p.playRefused(new Error('x'), 'blob:gone', true, 0)).toEqual([])
    expect(p.state.playing).toBe(true)
    const refused = new DOMException('no gesture', 'NotAllowedError')
    expect(p.playRefused(refused, LOCAL('cantado'), false, 0)).toEqual([{ type: 'warn', args: ['[PlayHymn] Reproductor en pausa:', refused] }])
    expect(p.state.playing).toBe(false)
  })
})

describe('track-kind switches', () => {
  test('a switch carries the time and the playing state to the new source when its metadata comes', () => {
    const p = playingLocally(75)
    const fx = p.switchKind('instrumental', { hasAcapella: false }, 75)
    expect(fx).toEqual([{ type: 'setMode', kind: 'instrumental' }, { type: 'read', kind: 'instrumental' }])
    const gen = p.beginRead('instrumental')!
    expect(p.endRead('instrumental', LOCAL('instrumental'), gen)).toEqual([{ type: 'load', url: LOCAL('instrumental') }])
    p.elementPlaying(false) // load start
    // No loadedmetadata event needed: the ready state says it.
    const landed = p.observe(media({ readyState: 1, duration: 60 }))
    expect(landed[0]).toEqual({ type: 'seek', time: 60 })
    expect(types(landed)).toContain('play')
    expect(p.state).toMatchObject({ pendingSeek: null, resumeAfterSwitch: false, playing: true })
  })

  test('Cantado, Instrumental, Cantado while the read still runs leaves nothing pending', () => {
    const p = playingLocally(40)
    p.switchKind('instrumental', { hasAcapella: false }, 40)
    const gen = p.beginRead('instrumental')!
    const back = p.switchKind('cantado', { hasAcapella: false }, 40.3)
    expect(back).toEqual([{ type: 'setMode', kind: 'cantado' }])
    expect(p.state).toMatchObject({ pendingSeek: null, resumeAfterSwitch: false, playing: true, kind: 'cantado' })
    // The instrumental read ending later changes nothing either.
    expect(p.endRead('instrumental', LOCAL('instrumental'), gen)).toEqual([])
    expect(p.followTime(40.3, 41, false)).toBe(41)
  })

  test('the same switch back while paused stays paused; a switch back before the metadata came waits for it', () => {
    const p = playingLocally(40)
    p.setPlaying(false)
    p.switchKind('instrumental', { hasAcapella: false }, 40)
    p.beginRead('instrumental')
    expect(p.switchKind('cantado', { hasAcapella: false }, 40)).toEqual([{ type: 'setMode', kind: 'cantado' }])
    expect(p.state).toMatchObject({ pendingSeek: null, resumeAfterSwitch: false, playing: false })

    const q = createPlayer(initialPlayerState(false, 'cantado', REMOTE))
    q.sync()
    q.setPlaying(true)
    q.switchKind('instrumental', { hasAcapella: false }, 0)
    q.switchKind('cantado', { hasAcapella: false }, 0)
    expect(q.state.pendingSeek).toBe(0) // the instrumental source was loading: the cantado one loads again
    expect(types(q.observe(media({ readyState: 1 })))).toEqual(['seek', 'play'])
  })

  test('metadata of an earlier kind of the burst does not land it while the last kind is still read', () => {
    const p = playingLocally(50)
    p.switchKind('instrumental', { hasAcapella: true }, 50)
    const genI = p.beginRead('instrumental')!
    p.endRead('instrumental', LOCAL('instrumental'), genI)
    p.elementPlaying(false) // load start
    p.switchKind('acapella', { hasAcapella: true }, 50)
    const genA = p.beginRead('acapella')!
    // The instrumental source tells its metadata now: nothing plays or seeks there.
    expect(p.observe(media({ readyState: 1, duration: 60 }))).toEqual([])
    expect(p.state).toMatchObject({ pendingSeek: 50, resumeAfterSwitch: true, playing: false })
    expect(p.endRead('acapella', LOCAL('acapella'), genA)).toEqual([{ type: 'load', url: LOCAL('acapella') }])
    const landed = p.observe(media({ readyState: 1, duration: 90 }))
    expect(landed[0]).toEqual({ type: 'seek', time: 50 })
    expect(types(landed)).toContain('play')

    // Back to a kind whose source already told its metadata while another was wanted: it
    // was loaded anew, so the landing seeks there too.
    const q = playingLocally(20)
    q.switchKind('instrumental', { hasAcapella: true }, 20)
    const qI = q.beginRead('instrumental')!
    q.endRead('instrumental', LOCAL('instrumental'), qI)
    q.elementPlaying(false)
    q.switchKind('acapella', { hasAcapella: true }, 20)
    q.beginRead('acapella')
    expect(q.observe(media({ readyState: 1, duration: 60 }))).toEqual([])
    expect(q.switchKind('instrumental', { hasAcapella: true }, 20)).toEqual([{ type: 'setMode', kind: 'instrumental' }])
    expect(types(q.observe(media({ readyState: 1, duration: 60 })))).toEqual(['seek', 'play'])
  })

  test('a switch during a buffering pause resumes the new kind; after the element paused it stays paused', () => {
    const cases: { event: string, resumes: boolean }[] = [
      { event: 'waiting', resumes: true },
      { event: 'loadstart', resumes: true },
      { event: 'pause', resumes: false },
    ]
    for (const { event, resumes } of cases) {
      const p = playingLocally(12)
      p.elementEvent(event, 12)
      expect(p.state.playing).toBe(false)
      p.switchKind('instrumental', { hasAcapella: false }, 12)
      expect(p.state.resumeAfterSwitch, event).toBe(resumes)
      const gen = p.beginRead('instrumental')!
      p.endRead('instrumental', LOCAL('instrumental'), gen)
      expect(types(p.observe(media({ readyState: 1, duration: 60 }))).includes('play'), event).toBe(resumes)
    }
  })

  test('acapella for a hymn without it, or the current kind, changes nothing', () => {
    const p = playingLocally()
    expect(p.switchKind('acapella', { hasAcapella: false }, 3)).toEqual([])
    expect(p.switchKind('cantado', { hasAcapella: true }, 3)).toEqual([])
    expect(p.state.pendingSeek).toBeNull()
  })
})

describe('the end of the recording', () => {
  const ended = media({ ended: true, paused: true, readyState: 4, duration: 69.1, currentTime: 69.1 })

  test('without repeat the page goes back one second later', () => {
    const p = playingLocally()
    p.elementPlaying(false)
    expect(p.ended()).toEqual([{ type: 'scheduleReturn' }])
    expect(p.returnDue(ended)).toEqual([{ type: 'goBack' }])
  })

  test('Play, repeat or a seek in that second cancels the return', () => {
    const play = playingLocally()
    play.elementPlaying(false)
    play.ended()
    expect(types(play.togglePlay())).toEqual(['cancelReturn', 'play'])
    expect(play.returnDue(ended)).toEqual([])

    const loop = playingLocally()
    loop.elementPlaying(false)
    loop.ended()
    expect(loop.setLoop(true)).toEqual([{ type: 'cancelReturn' }, { type: 'seek', time: 0 }, { type: 'play' }])
    expect(loop.returnDue(ended)).toEqual([])

    const seek = playingLocally()
    seek.elementPlaying(false)
    seek.ended()
    expect(seek.seek(20, 69.1)).toEqual([{ type: 'cancelReturn' }, { type: 'seek', time: 20 }])
    expect(seek.returnDue(media({ currentTime: 20, readyState: 4, duration: 69.1 }))).toEqual([])
  })

  test('a return that finds the element no longer at its end stays', () => {
    const p = playingLocally()
    p.elementPlaying(false)
    p.ended()
    expect(p.returnDue(media({ ended: false, currentTime: 3 }))).toEqual([])
  })

  test('with repeat on, the end starts over', () => {
    const p = playingLocally()
    p.setLoop(true)
    p.elementPlaying(false)
    expect(p.ended()).toEqual([{ type: 'seek', time: 0 }, { type: 'play' }])
  })
})

describe('visible state from the element properties', () => {
  test('loading, duration and time follow the properties, whatever events came', () => {
    const p = playingLocally()
    const cases: [Partial<MediaSnapshot>, { loading: boolean, duration: number }][] = [
      // WebKitGTK with an MPEG-2 track: metadata announced with duration 0, the real one later without an event.
      [{ readyState: 4, duration: 0, paused: false }, { loading: true, duration: 0 }],
      [{ readyState: 3, duration: 69.1, paused: false, currentTime: 12 }, { loading: false, duration: 69.1 }],
      [{ readyState: 1, duration: Number.POSITIVE_INFINITY, paused: false }, { loading: true, duration: 0 }],
      [{ readyState: 2, duration: 69.1, paused: false }, { loading: true, duration: 69.1 }], // waiting for data
      [{ readyState: 2, duration: 69.1, paused: false, advancing: true }, { loading: false, duration: 69.1 }], // WebKitGTK after a seek
      [{ readyState: 2, duration: 69.1, paused: true }, { loading: false, duration: 69.1 }],
      [{ readyState: 2, duration: 69.1, paused: true, stalled: true }, { loading: true, duration: 69.1 }],
      [{ readyState: 4, duration: 69.1, paused: true, stalled: true }, { loading: false, duration: 69.1 }],
    ]
    for (const [m, want] of cases) expect(p.visible(media(m)), JSON.stringify(m)).toMatchObject(want)
    expect(p.visible(media({ currentTime: 12.5, duration: 69.1, readyState: 4 })).currentTime).toBe(12.5)
  })

  test('an element that plays sets the playing flag even when its playing event never came', () => {
    const p = playingLocally()
    p.elementPlaying(false)
    p.observe(media({ readyState: 4, duration: 69.1, paused: false }))
    expect(p.state.playing).toBe(true)
    p.elementPlaying(false)
    p.observe(media({ readyState: 2, duration: 69.1, paused: false }))
    expect(p.state.playing).toBe(false) // still buffering
    // WebKitGTK after a seek: ready state 2 and no playing event, but its time moves on.
    p.observe(media({ readyState: 2, duration: 69.1, paused: false, advancing: true }))
    expect(p.state.playing).toBe(true)
  })

  test('an element plays while its time moves on unpaused, a few frames at a time', () => {
    const watch = createAdvanceWatch()
    const el = (currentTime: number, paused = false) => ({ currentTime, paused, ended: false })
    const steps: [ReturnType<typeof el>, number, boolean][] = [
      [el(5), 0, false], // a first look tells nothing
      [el(5.02), 16, true],
      [el(5.02), 32, true], // the same time within a frame or two: still playing
      [el(5.02), 400, false], // stuck since: waiting for data
      [el(0), 416, false], // a seek back is no move forward
      [el(0.02), 432, true],
      [el(0.04, true), 448, false], // paused
    ]
    for (const [e, now, want] of steps) expect(watch(e, now), JSON.stringify([e, now])).toBe(want)
  })

  test('the lyrics time: every frame takes the element time, other reports only past a quarter second', () => {
    const p = playingLocally()
    expect(p.followTime(10, 10.1, true)).toBe(10.1)
    expect(p.followTime(10, 10.2, false)).toBe(10)
    expect(p.followTime(10, 10.3, false)).toBe(10.3)
    p.setPlaying(false)
    expect(p.followTime(10, 10.1, false)).toBe(10.1)
    p.switchKind('instrumental', { hasAcapella: false }, 10)
    expect(p.followTime(10, 0, false)).toBe(10)
  })
})

describe('the playing flag follows the element', () => {
  test('an element left paused with its source is not playing, whatever was asked; while its source is still to come it may be', () => {
    const p = playingLocally()
    // A play the engine refused, or gave up, without an event.
    p.observe(media({ readyState: 4, duration: 69.1, paused: true, currentTime: 30 }))
    expect(p.state.playing).toBe(false)
    p.observe(media({ readyState: 4, duration: 69.1, paused: false, currentTime: 30 }))
    expect(p.state.playing).toBe(true)

    // Inside the shell a press may come while the track is looked up: the wish stands.
    const q = createPlayer(initialPlayerState(true, 'cantado', REMOTE))
    const gen = q.beginRead('cantado')!
    q.setPlaying(true)
    q.observe(media())
    expect(q.state.playing).toBe(true)
    q.endRead('cantado', LOCAL('cantado'), gen)
    q.observe(media({ readyState: 4, duration: 69.1, paused: true }))
    expect(q.state.playing).toBe(false)
  })

  test('a local track loaded and held paused, never asked to play, is loaded again with its first start', () => {
    /** A desktop player whose cantado track has been given to the element, not yet asked to play. */
    const held = () => {
      const p = createPlayer(initialPlayerState(true, 'cantado', REMOTE))
      p.endRead('cantado', LOCAL('cantado'), p.beginRead('cantado')!)
      return p
    }
    // Asked at once, still loading: it starts as it is; played before, a pause and a play
    // again start at once.
    const p = held()
    expect(p.startsHeld(0)).toBe(false)
    expect(p.startsHeld(4)).toBe(false)

    const q = held()
    expect(q.startsHeld(1)).toBe(true) // its metadata came, and it waited
    expect(q.startsHeld(4)).toBe(false)
    // "Reintentar" of the same source: held again until asked.
    q.beginRetry()
    q.finishRetry()
    expect(q.startsHeld(4)).toBe(true)
    // Another kind, switched to while paused.
    q.setPlaying(false)
    q.switchKind('instrumental', { hasAcapella: false }, 0)
    q.endRead('instrumental', LOCAL('instrumental'), q.beginRead('instrumental')!)
    expect(q.startsHeld(4)).toBe(true)

    // Nothing held before its source came; the audio server's recording is never loaded again.
    expect(createPlayer(initialPlayerState(true, 'cantado', REMOTE)).startsHeld(4)).toBe(false)
    const remote = createPlayer(initialPlayerState(false, 'cantado', REMOTE))
    remote.sync()
    expect(remote.startsHeld(4)).toBe(false)
  })

  test('a source loaded to play at once is not held: a press during the lookup, a switch that resumes', () => {
    const pressed = createPlayer(initialPlayerState(true, 'cantado', REMOTE))
    const gen = pressed.beginRead('cantado')!
    pressed.setPlaying(true)
    pressed.endRead('cantado', LOCAL('cantado'), gen)
    expect(pressed.startsHeld(4)).toBe(false)

    const p = playingLocally()
    p.startsHeld(0)
    p.switchKind('instrumental', { hasAcapella: false }, 30)
    expect(p.endRead('instrumental', LOCAL('instrumental'), p.beginRead('instrumental')!)).toEqual([{ type: 'load', url: LOCAL('instrumental') }])
    expect(types(p.observe(media({ readyState: 1, duration: 69.1 })))).toEqual(['seek', 'play'])
    expect(p.startsHeld(1)).toBe(false)
  })
})

describe('element events', () => {
  test.each([
    [['stalled'], true],
    [['stalled', 'timeupdate', 'waiting', 'suspend'], true],
    [['stalled', 'progress'], false],
    [['stalled', 'loadstart'], false],
    [['stalled', 'emptied', 'stalled'], true],
    [['timeupdate'], false],
  ])('after %j a stall counts: %s', (events, stalled) => {
    expect(events.reduce((was, type) => stalledAfter(type, was), false)).toBe(stalled)
  })

  test('play and playing set the flag, pause, waiting and loadstart clear it, the rest change nothing', () => {
    const p = createPlayer(initialPlayerState(false, 'cantado', REMOTE))
    p.sync()
    expect(p.elementEvent('playing', 0)).toEqual([])
    expect(p.state.playing).toBe(true)
    for (const type of ['timeupdate', 'progress', 'volumechange']) expect(p.elementEvent(type, 0)).toEqual([])
    expect(p.state.playing).toBe(true)
    p.elementEvent('waiting', 0)
    expect(p.state.playing).toBe(false)
    expect(types(p.elementEvent('ended', 0))).toEqual(['scheduleReturn'])
    expect(types(p.elementEvent('error', 0))).toEqual(['pause'])
    expect(p.state.loadError).toBe(true)
  })

  test('the snapshot takes the end of the last buffered range', () => {
    const el = { currentTime: 3, duration: 60, readyState: 4, paused: false, ended: false, buffered: { length: 2, end: (i: number) => [10, 25][i]! } }
    expect(snapshotOf(el as never, true)).toEqual(media({ currentTime: 3, duration: 60, readyState: 4, paused: false, bufferedEnd: 25, stalled: true }))
    expect(snapshotOf({ ...el, buffered: { length: 0 } } as never, false).bufferedEnd).toBe(0)
  })
})

describe('local-track reads', () => {
  test('a second request while one runs waits for the same read; after it ends a new one may start', async () => {
    const gate = createReadGate()
    let started = 0
    let finish!: () => void
    const start = () => {
      started++
      return new Promise<void>((resolve) => { finish = resolve })
    }
    const first = gate('0:cantado', start)
    expect(gate('0:cantado', start)).toBe(first)
    expect(started).toBe(1)
    finish()
    await first
    void gate('0:cantado', start)
    expect(started).toBe(2)
  })

  test('a read refused at the start leaves nothing running', async () => {
    const gate = createReadGate()
    await gate('0:acapella', () => null)
    let started = false
    void gate('0:acapella', () => { started = true; return Promise.resolve() })
    expect(started).toBe(true)
  })
})
