// Bursts of track-kind switches: the carry rule on its own, then through the player with
// the element's own events between the clicks (each load clears the playing flag and puts
// the element back at 0), for the website and the desktop shell.
import { describe, expect, test } from 'vitest'
import { beginSwitch, dropSwitch, landSwitch, switchPending, type SwitchCarry } from '~/utils/player/kindSwitch'
import { createPlayer, initialPlayerState, type MediaSnapshot, type PlayerEffect } from '~/utils/player/playerState'
import type { TrackKind } from '~/utils/trackKinds'

describe('the carry of a burst', () => {
  test('the first switch records the position and the playing state; later ones keep them; landing clears them', () => {
    const carry: SwitchCarry = { pendingSeek: null, resumeAfterSwitch: false }
    beginSwitch(carry, 42.5, true)
    beginSwitch(carry, 0, false)
    beginSwitch(carry, 3, false)
    expect(carry).toEqual({ pendingSeek: 42.5, resumeAfterSwitch: true })
    expect(landSwitch(carry, 30)).toEqual({ seek: 30, resume: true })
    expect(switchPending(carry)).toBe(false)
    beginSwitch(carry, 7, false)
    expect(landSwitch(carry, 0)).toEqual({ seek: 7, resume: false })
  })

  test('a paused switch at 0 is still pending; dropping it forgets it', () => {
    const carry: SwitchCarry = { pendingSeek: null, resumeAfterSwitch: false }
    beginSwitch(carry, 0, false)
    expect(switchPending(carry)).toBe(true)
    beginSwitch(carry, 12, true)
    expect(carry).toEqual({ pendingSeek: 0, resumeAfterSwitch: false })
    dropSwitch(carry)
    expect(switchPending(carry)).toBe(false)
  })
})

const REMOTE: Record<TrackKind, string> = {
  cantado: 'https://audio.test/cantado/25.mp3',
  instrumental: 'https://audio.test/instrumental/25.mp3',
  acapella: 'https://audio.test/acapella/25.mp3',
}
const LOCAL = (kind: TrackKind) => `http://127.0.0.1:4000/t/${kind}/25.mp3`
const HYMN = { hasAcapella: true }

const media = (over: Partial<MediaSnapshot> = {}): MediaSnapshot => ({
  currentTime: 0, duration: Number.NaN, readyState: 0, paused: true, ended: false, bufferedEnd: 0, stalled: false, advancing: false, ...over,
})

/**
 * A player with an element stand-in: a load resets it (loadstart clears the flag), a seek
 * moves it, play and pause set it; reads of local tracks answer when `answerReads` runs.
 */
function rig(desktop: boolean) {
  const p = createPlayer(initialPlayerState(desktop, 'cantado', REMOTE))
  const el = { src: '', currentTime: 0, paused: true, duration: 0 }
  const reads: TrackKind[] = []
  let display = 0
  const run = (fx: PlayerEffect[]): void => {
    for (const e of fx) {
      if (e.type === 'load') {
        Object.assign(el, { src: e.url, currentTime: 0, paused: true, duration: 0 })
        run(p.elementEvent('loadstart', display))
      } else if (e.type === 'seek') {
        el.currentTime = display = e.time
      } else if (e.type === 'play') {
        el.paused = false
      } else if (e.type === 'pause') {
        el.paused = true
      } else if (e.type === 'read') {
        reads.push(e.kind)
      }
    }
  }
  const answerReads = () => {
    for (const kind of reads.splice(0)) {
      const gen = p.beginRead(kind)
      if (gen !== null) run(p.endRead(kind, LOCAL(kind), gen))
    }
  }
  /** The element got the metadata of its source (`seconds` long). */
  const metadata = (seconds: number) => {
    el.duration = seconds
    run(p.observe(media({ readyState: 1, duration: seconds, currentTime: el.currentTime, paused: el.paused })))
  }
  const click = (kind: TrackKind) => {
    if (!el.paused) display = el.currentTime
    run(p.switchKind(kind, HYMN, display))
  }
  return { p, el, run, answerReads, metadata, click, setTime: (t: number) => { el.currentTime = display = t } }
}

// Each burst: the clicks in order, and after which clicks (by index) the pending source's
// metadata came; none: only after the last.
const BURSTS: { clicks: TrackKind[], landsAfter: number[] }[] = [
  { clicks: ['instrumental', 'acapella', 'cantado'], landsAfter: [] },
  { clicks: ['instrumental', 'acapella', 'cantado'], landsAfter: [0] },
  { clicks: ['instrumental', 'acapella', 'cantado'], landsAfter: [1] },
  { clicks: ['instrumental', 'acapella'], landsAfter: [0] },
  { clicks: ['acapella', 'instrumental', 'acapella', 'instrumental'], landsAfter: [1, 2] },
]

describe('a burst of switches through the player', () => {
  for (const desktop of [false, true]) {
    for (const { clicks, landsAfter } of BURSTS) {
      test(`${desktop ? 'desktop' : 'website'}: ${clicks.join(', ')} (landing after ${landsAfter.join(',') || 'the last'}) ends playing the last kind at the time it had`, () => {
        const r = rig(desktop)
        r.run(r.p.sync())
        r.answerReads()
        if (desktop) {
          const gen = r.p.beginRead('cantado')!
          r.run(r.p.endRead('cantado', LOCAL('cantado'), gen))
        }
        r.metadata(120)
        r.run(r.p.setPlaying(true))
        r.run(r.p.observe(media({ readyState: 4, duration: 120, paused: false, currentTime: 57 })))
        r.setTime(57)

        clicks.forEach((kind, i) => {
          r.click(kind)
          // The shell's reads answer quickly: its source loads before the next click.
          if (desktop && i % 2 === 0) r.answerReads()
          if (landsAfter.includes(i)) {
            r.answerReads()
            r.metadata(110)
            // The landed kind plays on a little before the next click.
            r.setTime(r.el.currentTime + 0.5)
          }
        })
        r.answerReads()
        r.metadata(110)

        const last = clicks[clicks.length - 1]!
        const expectedAt = 57 + 0.5 * landsAfter.length
        expect(r.el.src).toBe(desktop ? LOCAL(last) : REMOTE[last])
        expect(r.p.state).toMatchObject({ kind: last, playing: true, pendingSeek: null, resumeAfterSwitch: false })
        expect(r.el.paused).toBe(false)
        expect(r.el.currentTime).toBeCloseTo(expectedAt, 5)
      })
    }
  }

  test('a paused recording stays paused through a burst, at its time', () => {
    const r = rig(false)
    r.run(r.p.sync())
    r.metadata(120)
    r.setTime(33)
    for (const kind of ['instrumental', 'acapella', 'cantado', 'instrumental'] as const) r.click(kind)
    r.metadata(110)
    expect(r.p.state.playing).toBe(false)
    expect(r.el.paused).toBe(true)
    expect(r.el.currentTime).toBe(33)
  })
})
