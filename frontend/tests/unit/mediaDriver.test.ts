// The media driver against a stand-in element that behaves as the engines were measured to:
// a load resets it (position 0, no duration, paused), the ready state may come before the
// duration (WebKitGTK), and a seek made before the duration is known lands at 0. Covered:
// the first start of a held source, seeks kept until they can land, refused plays, the flag
// of an element that stands paused, a kind switch landing, an adopted element, the end.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { reactive } from 'vue'
import { useMediaDriver, type MediaDriverHooks } from '~/composables/useMediaDriver'
import { createPlayer, initialPlayerState, type PlayerEffect } from '~/utils/player/playerState'
import type { TrackKind } from '~/utils/trackKinds'

const REMOTE: Record<TrackKind, string> = {
  cantado: 'https://audio.test/cantado/538.mp3',
  instrumental: 'https://audio.test/instrumental/538.mp3',
  acapella: 'https://audio.test/acapella/538.mp3',
}
const LOCAL = 'blob:http://127.0.0.1/cantado-538'

/** An <audio> element as far as the driver reads and writes it. */
class FakeAudio {
  private position = 0
  duration = Number.NaN
  readyState = 0
  paused = true
  ended = false
  error: { code: number } | null = null
  volume = 1
  muted = false
  buffered = { length: 0, end: () => 0 }
  srcSets: string[] = []
  loads = 0
  plays = 0
  /** Every position written; a write without a known duration lands at 0. */
  seeks: number[] = []
  /** What the next play() answers: its promise, or a refusal to reject with. */
  refusal: unknown = null
  private listeners = new Map<string, Set<(e: Event) => void>>()
  private source = ''

  get src() { return this.source }
  set src(url: string) {
    this.source = url
    this.srcSets.push(url)
    this.reset()
  }

  get currentTime() { return this.position }
  set currentTime(t: number) {
    this.seeks.push(t)
    this.position = Number.isFinite(this.duration) && this.duration > 0 ? t : 0
  }

  load() {
    this.loads++
    this.reset()
  }

  play(): Promise<void> {
    this.plays++
    if (this.refusal) {
      const err = this.refusal
      return Promise.reject(err)
    }
    this.paused = false
    return Promise.resolve()
  }

  pause() {
    this.paused = true
  }

  removeAttribute(name: string) {
    if (name === 'src') this.source = ''
  }

  addEventListener(type: string, fn: (e: Event) => void) {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set())
    this.listeners.get(type)!.add(fn)
  }

  removeEventListener(type: string, fn: (e: Event) => void) {
    this.listeners.get(type)?.delete(fn)
  }

  emit(type: string) {
    for (const fn of this.listeners.get(type) ?? []) fn({ type } as Event)
  }

  listening() {
    return [...this.listeners.values()].some((set) => set.size > 0)
  }

  /** The metadata as WebKitGTK may give it: the ready state first, the duration later. */
  metadata(duration: number, { durationLater = false } = {}) {
    this.readyState = 1
    if (!durationLater) this.duration = duration
    this.emit('loadedmetadata')
  }

  private reset() {
    this.position = 0
    this.duration = Number.NaN
    this.readyState = 0
    this.paused = true
    this.ended = false
    this.error = null
  }
}

function setup(desktop: boolean, hooks: Partial<MediaDriverHooks> = {}, kind: TrackKind = 'cantado') {
  const player = createPlayer(reactive(initialPlayerState(desktop, kind, REMOTE)))
  const effects: PlayerEffect['type'][] = []
  const reads: TrackKind[] = []
  const driver = useMediaDriver(player, {
    lookup: async (k) => {
      reads.push(k)
      return null
    },
    effect: (fx) => effects.push(fx.type),
    ...hooks,
  })
  const el = new FakeAudio()
  driver.attach(el as unknown as HTMLAudioElement)
  return { player, driver, el, effects, reads }
}

/** A desktop player whose local track is loaded, its metadata there, not played yet. */
function heldLocally() {
  const t = setup(true)
  const gen = t.player.beginRead('cantado')!
  t.driver.run(t.player.endRead('cantado', LOCAL, gen))
  t.el.metadata(69.1)
  return t
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0))

beforeEach(() => {
  vi.stubGlobal('requestAnimationFrame', () => 1)
  vi.stubGlobal('cancelAnimationFrame', () => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('the first start of a source', () => {
  test('a local track loaded and left paused is loaded again with its first play only', () => {
    const { player, driver, el } = heldLocally()
    expect(el.srcSets).toEqual([LOCAL])
    driver.run(player.setPlaying(true))
    expect(el.loads).toBe(1)
    expect(el.plays).toBe(1)
    driver.run(player.setPlaying(false))
    driver.run(player.setPlaying(true))
    expect(el.loads).toBe(1)
    expect(el.plays).toBe(2)
  })

  test('a held track already playing when the player starts it (the finder\'s, started by Enter) is not started over', () => {
    const { player, driver, el } = heldLocally()
    el.play()
    driver.run(player.setPlaying(true))
    expect(el.loads).toBe(0)
    expect(el.paused).toBe(false)
  })

  test('a held track that was moved stands there again once the reload knows its duration', () => {
    const { player, driver, el } = heldLocally()
    driver.seek(12)
    expect(el.currentTime).toBe(12)
    driver.run(player.setPlaying(true))
    // The reload put it back to 0 without a duration: nothing is written that would land there.
    expect(el.seeks).toEqual([12])
    expect(driver.time()).toBe(12)
    el.metadata(69.1, { durationLater: true })
    expect(el.seeks).toEqual([12])
    el.duration = 69.1
    el.emit('durationchange')
    expect(el.seeks).toEqual([12, 12])
    expect(el.currentTime).toBe(12)
    expect(driver.standing()).toBe(false)
  })

  test.each([
    ['a source given to play at once', () => {
      const t = setup(true)
      t.driver.run(t.player.setPlaying(true))
      const gen = t.player.beginRead('cantado')!
      t.driver.run(t.player.endRead('cantado', LOCAL, gen))
      t.el.metadata(69.1)
      return t
    }],
    ['the audio server\'s recording', () => {
      const t = setup(false)
      t.driver.run(t.player.sync())
      t.el.metadata(69.1)
      return t
    }],
  ])('%s is not loaded again', (_, make) => {
    const { player, driver, el } = make()
    const loads = el.loads
    driver.run(player.setPlaying(true))
    expect(el.loads).toBe(loads)
    expect(el.plays).toBeGreaterThan(0)
  })
})

describe('local tracks', () => {
  test('one lookup per kind at a time; its address is loaded; none found moves to the audio server', async () => {
    const answers: ((url: string | null) => void)[] = []
    const afterRead = vi.fn()
    const { player, driver, el } = setup(true, {
      lookup: () => new Promise((resolve) => answers.push(resolve)),
      afterRead,
    })
    const first = driver.readLocal('cantado')
    const again = driver.readLocal('cantado')
    expect(answers).toHaveLength(1)
    answers[0]!(LOCAL)
    await Promise.all([first, again])
    expect(el.srcSets).toEqual([LOCAL])
    expect(afterRead).toHaveBeenCalledTimes(1)
    driver.run(player.switchKind('instrumental', { hasAcapella: true }, 0))
    expect(answers).toHaveLength(2)
    answers[1]!(null)
    await settle()
    expect(el.srcSets).toEqual([LOCAL, REMOTE.instrumental])
  })

  test('an element taken over with its address is not given that address again', async () => {
    const { driver, el, reads } = setup(true)
    el.src = LOCAL
    el.metadata(69.1)
    await driver.readLocal('cantado', Promise.resolve(LOCAL))
    expect(reads).toEqual([])
    expect(el.srcSets).toEqual([LOCAL])
    expect(el.currentTime).toBe(0)
    expect(el.readyState).toBe(1)
  })
})

describe('seeking', () => {
  test('a seek before the duration is known stands until it is, clamped to it', () => {
    const { player, driver, el } = setup(false)
    driver.run(player.sync())
    driver.seek(200)
    expect(el.seeks).toEqual([])
    expect(driver.time()).toBe(200)
    el.metadata(0, { durationLater: true })
    expect(el.seeks).toEqual([])
    el.duration = 69.1
    driver.refresh()
    expect(el.seeks).toEqual([69.1])
    expect(driver.time()).toBe(69.1)
  })

  test('a seek of an element that knows its duration lands at once', () => {
    const { player, driver, el } = setup(false)
    driver.run(player.sync())
    el.metadata(69.1)
    driver.run(player.seek(30, el.duration))
    expect(el.seeks).toEqual([30])
    expect(driver.media.currentTime).toBe(30)
  })

  test('an element that holds another recording neither stands nor reports until it holds this one', () => {
    let holds = false
    const { player, driver, el } = setup(false, { holds: () => holds })
    driver.run(player.sync())
    el.metadata(69.1)
    driver.seek(40)
    el.currentTime = 5
    el.emit('timeupdate')
    expect(driver.time()).toBe(40)
    expect(el.currentTime).toBe(5)
    holds = true
    el.emit('timeupdate')
    expect(el.currentTime).toBe(40)
  })
})

describe('refused plays', () => {
  test('a refusal shows paused and warns; an abort is no concern', async () => {
    const refused = vi.fn()
    const { player, driver, el } = setup(false, { refused })
    driver.run(player.sync())
    el.metadata(69.1)
    el.refusal = Object.assign(new Error('aborted by a new load'), { name: 'AbortError' })
    driver.run(player.setPlaying(true))
    await settle()
    expect(console.warn).not.toHaveBeenCalled()
    el.refusal = Object.assign(new Error('no gesture'), { name: 'NotAllowedError' })
    driver.run(player.setPlaying(true))
    await settle()
    expect(player.state.playing).toBe(false)
    expect(console.warn).toHaveBeenCalledWith('[PlayHymn] Reproductor en pausa:', el.refusal)
    expect(refused).toHaveBeenCalledTimes(2)
  })

  test('a local track whose element holds an error moves to the audio server, where it stood', () => {
    const { player, driver, el, reads } = heldLocally()
    expect(reads).toEqual([])
    el.error = { code: 4 }
    driver.run(player.setPlaying(true))
    expect(el.plays).toBe(0)
    expect(el.srcSets).toEqual([LOCAL, REMOTE.cantado])
    expect(console.warn).toHaveBeenCalledWith('[PlayHymn] Pista local (cantado) no disponible; activando stream online...')
  })

  test('a refusal after the player went away is dropped', async () => {
    const { player, driver, el } = setup(false)
    driver.run(player.sync())
    el.refusal = new Error('no gesture')
    driver.run(player.setPlaying(true))
    driver.detach()
    await settle()
    expect(console.warn).not.toHaveBeenCalled()
    expect(el.listening()).toBe(false)
    expect(el.paused).toBe(true)
  })
})

describe('the playing flag from the element', () => {
  test('an element that stands paused with its source turns the flag off at its next event', () => {
    const { player, driver, el } = setup(false)
    driver.run(player.sync())
    el.metadata(69.1)
    driver.run(player.setPlaying(true))
    expect(player.state.playing).toBe(true)
    // The engine let go of the play without a word.
    el.paused = true
    el.emit('timeupdate')
    expect(player.state.playing).toBe(false)
  })

  test('an element that plays with enough data sets the flag without its playing event', () => {
    const { player, driver, el } = setup(false)
    driver.run(player.sync())
    el.metadata(69.1)
    el.paused = false
    el.readyState = 3
    driver.refresh()
    expect(player.state.playing).toBe(true)
  })
})

describe('display frames', () => {
  test('one at a time, on after a frame that failed, none once the player went away', () => {
    const frames: FrameRequestCallback[] = []
    vi.stubGlobal('requestAnimationFrame', (fn: FrameRequestCallback) => frames.push(fn))
    let failing = true
    const seen: number[] = []
    const { driver, el } = setup(false, {
      framesWanted: () => true,
      frame: () => {
        seen.push(el.currentTime)
        if (failing) throw new Error('a frame that failed')
      },
    })
    driver.scheduleFrame()
    driver.scheduleFrame()
    expect(frames).toHaveLength(1)
    expect(() => frames[0]!(0)).toThrow('a frame that failed')
    expect(frames).toHaveLength(2)
    failing = false
    frames[1]!(0)
    expect(frames).toHaveLength(3)
    driver.detach()
    frames[2]!(0)
    expect(frames).toHaveLength(3)
    expect(seen).toHaveLength(3)
  })
})

describe('kind switches and the end', () => {
  test('a switch while playing at 75 s lands on the shorter recording\'s end and plays on', () => {
    const { player, driver, el, effects } = setup(false)
    driver.run(player.sync())
    el.metadata(120)
    driver.run(player.setPlaying(true))
    el.currentTime = 75
    driver.run(player.switchKind('instrumental', { hasAcapella: true }, 75))
    expect(el.src).toBe(REMOTE.instrumental)
    expect(effects).toContain('setMode')
    // The new recording's ready state comes before its duration: no seek to land at 0.
    el.metadata(0, { durationLater: true })
    expect(el.seeks).toEqual([75])
    el.duration = 60
    el.emit('durationchange')
    expect(el.seeks).toEqual([75, 60])
    expect(el.paused).toBe(false)
    expect(player.state.playing).toBe(true)
  })

  test('the end is the page\'s: the return is handed on, the element left alone', () => {
    const { player, driver, el, effects } = setup(false)
    driver.run(player.sync())
    el.metadata(69.1)
    driver.run(player.setPlaying(true))
    el.paused = true
    el.ended = true
    el.emit('pause')
    el.emit('ended')
    expect(effects).toContain('scheduleReturn')
    expect(el.plays).toBe(1)
    expect(el.seeks).toEqual([])
  })

  test('an adopted element keeps the source it already loads', () => {
    const player = createPlayer(reactive(initialPlayerState(false, 'cantado', REMOTE)))
    const driver = useMediaDriver(player, { lookup: async () => null })
    const el = new FakeAudio()
    el.src = REMOTE.cantado
    el.metadata(69.1)
    driver.attach(el as unknown as HTMLAudioElement, REMOTE.cantado)
    driver.run(player.sync())
    expect(el.srcSets).toEqual([REMOTE.cantado])
    expect(driver.heldUrl()).toBe(REMOTE.cantado)
    driver.unload()
    expect(el.src).toBe('')
    expect(driver.heldUrl()).toBe('')
    expect(player.state.appliedUrl).toBe('')
  })
})
