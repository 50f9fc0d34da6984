// The one place that touches a player's <audio> element: it carries out the effects of the
// player's decisions (utils/player/playerState) on the element (source, load, seek, play, pause),
// feeds the player the element's events and its properties as they are now, handles a play
// the element refuses, starts a source held since it was made ready, keeps a seek made
// before the duration is known until it can land, and runs the display frames. The hymn
// presenter and the service presenter each add only what is their own through the hooks.

import { reactive, ref, shallowRef } from 'vue'
import {
  HAVE_METADATA, MEDIA_EVENTS, createAdvanceWatch, createReadGate, knownDuration, snapshotOf, stalledAfter,
  type MediaSnapshot, type PlayerEffect, type createPlayer,
} from '~/utils/player/playerState'
import type { TrackKind } from '~/utils/trackKinds'

export type Player = ReturnType<typeof createPlayer>

export interface MediaDriverHooks {
  /** The offline library's track of `kind` for the recording meant now: its address, or null when it has none. */
  lookup(kind: TrackKind): Promise<string | null>
  /** A local read ended and the player took its answer. */
  afterRead?(): void
  /** The position the person sees, where a failing source goes on (default: the element's time). */
  position?(): number
  /**
   * Whether the element holds the recording meant now (default: always). Between two hymns it
   * may still hold the one before, whose times and metadata are not those of the next.
   */
  holds?(): boolean
  /** Every effect after the driver carried out its own part: the page's (mode, return, back) are only seen here. */
  effect?(fx: PlayerEffect): void
  /** The element was given `url`. */
  loaded?(url: string): void
  /** An element event, after the player was fed it. */
  event?(type: string): void
  /** A play the element refused, after the player handled it. */
  refused?(): void
  /** Whether display frames are wanted now, and what each does after the element is read. */
  framesWanted?(): boolean
  frame?(): void
}

export function useMediaDriver(player: Player, hooks: MediaDriverHooks) {
  const s = player.state
  const element = shallowRef<HTMLAudioElement | null>(null)
  /** The element as last read; while it stands (below), its time is the place it will stand at. */
  const media = reactive<MediaSnapshot>({
    currentTime: 0, duration: Number.NaN, readyState: 0, paused: true, ended: false, bufferedEnd: 0, stalled: false, advancing: false,
  })
  const volume = ref(1)
  const muted = ref(false)
  const advancing = createAdvanceWatch()
  const holds = () => hooks.holds?.() ?? true

  /** The source the element already loads (an adopted element's): setting it again would restart it. */
  let adoptedUrl: string | null = null
  /** The source the element was last given. */
  let heldUrl = ''
  /**
   * Where the element is to stand once its duration is known. WebKitGTK reports its ready
   * state at the first progress, before the duration, and a seek then lands at 0.
   */
  let standAt: number | null = null
  let closed = false

  /** The element's time, or the place it is to stand at. */
  function time(): number {
    if (standAt !== null) return standAt
    return element.value?.currentTime ?? 0
  }

  /** A held recording stands where it was asked to once its duration is known. */
  function stand(el: HTMLAudioElement) {
    if (standAt === null || el.readyState < HAVE_METADATA) return
    const d = knownDuration(el.duration)
    if (d === 0) return
    el.currentTime = Math.min(standAt, d)
    standAt = null
  }

  /**
   * Reads the element's properties anew (on WebKitGTK the duration and the ready state may
   * change without the event that would announce them, or before it) and lets the player see
   * them. Only while it holds the recording meant now.
   */
  function refresh() {
    const el = element.value
    if (!el || !holds()) return
    stand(el)
    Object.assign(media, snapshotOf(el, media.stalled, advancing(el)))
    if (standAt !== null) media.currentTime = standAt
    run(player.observe(media))
  }

  /** Moves the element to `t`, or has it stand there once it can. */
  function seek(t: number) {
    const el = element.value
    if (standAt !== null || !holds() || !el || el.readyState < HAVE_METADATA || knownDuration(el.duration) === 0) {
      standAt = t
      return
    }
    el.currentTime = t
  }

  /** Asks the element to play; a refusal is the player's to handle. */
  function start() {
    const el = element.value
    if (!el) return
    const forUrl = s.appliedUrl
    // An element that holds an error for its source cannot play it: that is the refusal.
    if (el.error) {
      refused(el.error, forUrl)
      return
    }
    // A source made ready ahead and waiting since, never played (the finder's before Enter,
    // a service's next hymn under its title), is given again with its first start, where it
    // stood (see the player's `startsHeld`); one already playing (the finder's, started by
    // Enter) is not, which would start it over.
    if (player.startsHeld(el.readyState) && el.paused) {
      const at = time()
      el.load()
      if (at > 0) standAt = at
    }
    el.play()?.catch((err: unknown) => refused(err, forUrl))
  }

  function refused(err: unknown, forUrl: string) {
    if (closed) return
    refresh()
    run(player.playRefused(err, forUrl, Boolean(element.value?.error), position()))
    hooks.refused?.()
  }

  const position = () => hooks.position?.() ?? time()

  function run(effects: PlayerEffect[]) {
    const el = element.value
    for (const fx of effects) {
      switch (fx.type) {
        case 'load':
          if (!el) break
          if (fx.url !== adoptedUrl) el.src = fx.url
          adoptedUrl = null
          heldUrl = fx.url
          hooks.loaded?.(fx.url)
          break
        case 'reload':
          el?.load()
          break
        case 'play':
          start()
          break
        case 'pause':
          el?.pause()
          break
        case 'seek':
          seek(fx.time)
          media.currentTime = fx.time
          break
        case 'read':
          void readLocal(fx.kind)
          break
        case 'release':
          if (fx.url.startsWith('blob:')) URL.revokeObjectURL(fx.url)
          break
        case 'warn':
          console.warn(...fx.args)
          break
        default:
          break
      }
      hooks.effect?.(fx)
    }
  }

  // ---- local tracks ----------------------------------------------------------------------
  const gate = createReadGate()
  /**
   * Reads the kind's local track, or takes `known` as its address: one the element already
   * loads (an adopted element's). One read per kind and hymn at a time: asking again waits
   * for the running one.
   */
  function readLocal(kind: TrackKind, known?: Promise<string | null>): Promise<void> {
    return gate(`${s.generation}:${kind}`, () => {
      const generation = player.beginRead(kind)
      if (generation === null) return null
      return (async () => {
        let url: string | null = null
        try {
          url = await (known ?? hooks.lookup(kind))
          if (known && url) adoptedUrl = url
        } finally {
          run(player.endRead(kind, url, generation))
          hooks.afterRead?.()
        }
      })()
    })
  }

  // ---- element events --------------------------------------------------------------------
  function onMediaEvent(e: Event) {
    const el = element.value
    if (!el || closed) return
    media.stalled = stalledAfter(e.type, media.stalled)
    refresh()
    run(player.elementEvent(e.type, position()))
    if (e.type === 'volumechange') {
      volume.value = el.volume
      muted.value = el.muted
    }
    hooks.event?.(e.type)
    scheduleFrame()
  }

  // ---- display frames --------------------------------------------------------------------
  let frame = 0
  function tick() {
    frame = 0
    // A frame that failed must not end the ones after it: the screen would stand still.
    try {
      refresh()
      hooks.frame?.()
    } finally {
      scheduleFrame()
    }
  }
  function scheduleFrame() {
    if (!frame && !closed && (hooks.framesWanted?.() ?? false)) frame = requestAnimationFrame(tick)
  }
  function stopFrames() {
    if (frame) cancelAnimationFrame(frame)
    frame = 0
  }

  return {
    element,
    media,
    volume,
    muted,
    time,
    refresh,
    run,
    readLocal,
    seek,
    scheduleFrame,
    stopFrames,
    /** The source the element was last given ('' after `unload`). */
    heldUrl: () => heldUrl,
    /** A place is waiting for the duration. */
    standing: () => standAt !== null,
    /** The element is to stand at `at` once its duration is known (null: where it is). */
    standAt(at: number | null) {
      standAt = at
    },
    /** `el` becomes the player's element; `loading` is a source it already loads (taken over). */
    attach(el: HTMLAudioElement, loading?: string) {
      element.value = el
      if (loading) adoptedUrl = loading
      for (const name of MEDIA_EVENTS) el.addEventListener(name, onMediaEvent)
      el.volume = volume.value
      el.muted = muted.value
    },
    /** The element lets go of its source. */
    unload() {
      const el = element.value
      heldUrl = ''
      s.appliedUrl = ''
      el?.removeAttribute('src')
      el?.load()
    },
    setVolume(v: number) {
      const clamped = Math.min(1, Math.max(0, v))
      volume.value = clamped
      if (element.value) element.value.volume = clamped
    },
    toggleMute() {
      muted.value = !muted.value
      if (element.value) element.value.muted = muted.value
    },
    /** The player goes away: no more frames or events, and the element stops. */
    detach() {
      closed = true
      stopFrames()
      const el = element.value
      if (!el) return
      for (const name of MEDIA_EVENTS) el.removeEventListener(name, onMediaEvent)
      el.pause()
    },
  }
}

export type MediaDriver = ReturnType<typeof useMediaDriver>
