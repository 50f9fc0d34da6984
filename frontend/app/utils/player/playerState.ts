// The presenter player's decisions, apart from any page: which source the media element
// holds (the offline library's track inside the desktop shell, else the audio server's
// recording), the move from an unplayable local track to the audio server, track kind
// switches that carry the position and the playing state across, retry, the end of the
// recording, and what the person sees (loading badge, times), derived from the element's
// own properties. The component feeds it the element's events and the person's actions
// and carries out the effects it returns.

import { TRACK_KINDS as KINDS, kindAvailable, perTrackKind, type KindFlags, type TrackKind } from '../trackKinds'
import { beginSwitch, dropSwitch, landSwitch, switchPending } from './kindSwitch'

/** The media element's ready state once it knows its metadata (on WebKitGTK not always its duration yet). */
export const HAVE_METADATA = 1
/** The media element's ready state once it has data for the time ahead. */
export const HAVE_FUTURE_DATA = 3

const perKind = <T>(value: T): Record<TrackKind, T> => perTrackKind(() => value)

export interface PlayerState {
  desktop: boolean
  /** The effective kind being played. */
  kind: TrackKind
  /** The audio server's address of each kind, for the hymn open. */
  remoteUrls: Record<TrackKind, string>
  loopPlayback: boolean
  /** A local-track read of that kind is running. */
  reading: Record<TrackKind, boolean>
  loadError: boolean
  retryCount: number
  pendingSeek: number | null
  resumeAfterSwitch: boolean
  localUnavailable: Record<TrackKind, boolean>
  localTrackUrls: Record<TrackKind, string | null>
  /** The playing flag, as the play button shows it. */
  playing: boolean
  /** Whether the player means to play: set by its own requests, cleared by them and by the element's pause. */
  wantPlaying: boolean
  /** The source the element holds, and whether its metadata is still to come. */
  appliedUrl: string
  awaitingMetadata: boolean
  loadsIssued: number
  /**
   * Whether the element was asked to play the source it holds. WebKitGTK playing into a real
   * sound server starts a source that was loaded and left paused, never played, only after as
   * long again as it was left: such a source is loaded again with its first start.
   */
  askedToPlay: boolean
  /** Loads issued when "Reintentar" was pressed: none since means the same source loads again. */
  retryLoads: number
  /** The return to the finder one second after the end is scheduled. */
  returnPending: boolean
  /** Each hymn opened is a new generation; reads of an older one are dropped. */
  generation: number
}

export type PlayerEffect =
  | { type: 'load', url: string } // set the element's source (it loads it)
  | { type: 'reload' } // load the same source again
  | { type: 'play' }
  | { type: 'pause' }
  | { type: 'seek', time: number } // the element and the lyrics go there
  | { type: 'read', kind: TrackKind } // read the local track of that kind
  | { type: 'release', url: string } // a local address no longer needed
  | { type: 'warn', args: unknown[] }
  | { type: 'setMode', kind: TrackKind } // store the listening mode
  | { type: 'scheduleReturn' } // call returnDue in one second
  | { type: 'cancelReturn' }
  | { type: 'goBack' }

/** The element's properties at one moment. */
export interface MediaSnapshot {
  currentTime: number
  duration: number // as the element reports it: NaN or Infinity while unknown
  readyState: number
  paused: boolean
  ended: boolean
  bufferedEnd: number
  /** A stall was reported and no data has come since. */
  stalled: boolean
  /** Its time moved on a moment ago while unpaused (see `createAdvanceWatch`): it plays, whatever its ready state says. */
  advancing: boolean
}

/** The media element's properties the player reads. */
export type MediaElementLike = Pick<HTMLMediaElement, 'currentTime' | 'duration' | 'readyState' | 'paused' | 'ended' | 'buffered'>

/** The element's properties now; `stalled` and `advancing` are the player's own records (see `stalledAfter`, `createAdvanceWatch`). */
export function snapshotOf(el: MediaElementLike, stalled: boolean, advancing = false): MediaSnapshot {
  const b = el.buffered
  return {
    currentTime: el.currentTime,
    duration: el.duration,
    readyState: el.readyState,
    paused: el.paused,
    ended: el.ended,
    bufferedEnd: b && b.length ? b.end(b.length - 1) : 0,
    stalled,
    advancing,
  }
}

/** How long a forward move of the element's time counts as playing: a few display frames. */
const ADVANCE_WINDOW_MS = 300

/**
 * Whether an element plays, by its time moving on while unpaused. After a seek WebKitGTK may
 * send "waiting" and no "playing", and keep its ready state at 2 while it plays; its time is
 * what tells. Called with the element on every event and display frame.
 */
export function createAdvanceWatch() {
  let lastTime = Number.NaN
  let movedAt = Number.NEGATIVE_INFINITY
  return function advancing(el: Pick<HTMLMediaElement, 'currentTime' | 'paused' | 'ended'>, now = performance.now()): boolean {
    const t = el.currentTime
    if (el.paused || el.ended) movedAt = Number.NEGATIVE_INFINITY
    else if (t > lastTime) movedAt = now
    lastTime = t
    return now - movedAt < ADVANCE_WINDOW_MS
  }
}

/** The element events the player listens to. */
export const MEDIA_EVENTS = [
  'loadstart', 'progress', 'suspend', 'abort', 'error', 'emptied', 'stalled', 'loadedmetadata', 'loadeddata',
  'canplay', 'canplaythrough', 'playing', 'waiting', 'seeking', 'seeked', 'ended', 'durationchange', 'timeupdate',
  'play', 'pause', 'ratechange', 'volumechange',
] as const

const DATA_CAME = new Set(['progress', 'playing', 'canplay', 'canplaythrough', 'loadstart', 'emptied'])

/** Whether a stall still counts after an element event: from a stall until data comes again. */
export function stalledAfter(type: string, stalled: boolean): boolean {
  if (type === 'stalled') return true
  return DATA_CAME.has(type) ? false : stalled
}

/**
 * Local-track reads, at most one per key at a time: asking again while one runs gives the
 * running one, so opening and "Reintentar" wait for the same read instead of starting two.
 */
export function createReadGate() {
  const running = new Map<string, Promise<void>>()
  return function gate(key: string, start: () => Promise<void> | null): Promise<void> {
    const current = running.get(key)
    if (current) return current
    const read = start()
    if (!read) return Promise.resolve()
    const tracked = read.finally(() => running.delete(key))
    running.set(key, tracked)
    return tracked
  }
}

/** What the person sees of the element. */
export interface VisibleMedia {
  loading: boolean
  currentTime: number
  duration: number
  bufferedEnd: number
}

export function initialPlayerState(desktop: boolean, kind: TrackKind, remoteUrls: Record<TrackKind, string>): PlayerState {
  return {
    desktop,
    kind,
    remoteUrls: { ...remoteUrls },
    loopPlayback: false,
    reading: perKind(false),
    loadError: false,
    retryCount: 0,
    pendingSeek: null,
    resumeAfterSwitch: false,
    localUnavailable: perKind(false),
    localTrackUrls: perKind<string | null>(null),
    playing: false,
    wantPlaying: false,
    appliedUrl: '',
    awaitingMetadata: false,
    loadsIssued: 0,
    askedToPlay: false,
    retryLoads: 0,
    returnPending: false,
    generation: 0,
  }
}

/** A remote address asked for again past any cache: `retry=n` appended from the first retry on. */
export function withRetry(url: string, retryCount: number): string {
  if (!url || retryCount <= 0) return url
  return `${url}${url.includes('?') ? '&' : '?'}retry=${retryCount}`
}

/** The element's duration when it knows one, else 0. */
export function knownDuration(duration: number): number {
  return Number.isFinite(duration) && duration > 0 ? duration : 0
}

function isAbortError(err: unknown): boolean {
  const e = err as { name?: unknown } | null
  return e?.name === 'AbortError' || String(err).includes('AbortError')
}

/** The player's steps over `state` (a plain or reactive object), each returning its effects. */
export function createPlayer(state: PlayerState) {
  const s = state

  const loadingLocal = () => KINDS.some((k) => s.reading[k])

  /** Local address of the kind; else nothing while its read is pending (desktop); else the audio server. */
  function sourceUrl(): string {
    const local = s.localTrackUrls[s.kind]
    if (local) return local
    if (s.desktop && !s.localUnavailable[s.kind]) return ''
    return withRetry(s.remoteUrls[s.kind], s.retryCount)
  }

  function cancelReturn(): PlayerEffect[] {
    if (!s.returnPending) return []
    s.returnPending = false
    return [{ type: 'cancelReturn' }]
  }

  /** The playing flag as asked by the person or the player: the element is told to follow. */
  function setPlaying(on: boolean): PlayerEffect[] {
    s.wantPlaying = on
    const fx = flagChanged(on)
    return [...fx, { type: on ? 'play' : 'pause' }]
  }

  /** The playing flag moved (by a request or by the element's own events). */
  function flagChanged(on: boolean): PlayerEffect[] {
    if (s.playing === on) return []
    s.playing = on
    if (!on) return []
    s.loadError = false
    return cancelReturn()
  }

  /** Metadata of the held source is there: a pending switch lands and resumes. */
  function metadataArrived(duration: number): PlayerEffect[] {
    s.awaitingMetadata = false
    s.loadError = false
    const fx: PlayerEffect[] = []
    const landing = landSwitch(s, knownDuration(duration))
    if (landing.seek !== null) fx.push({ type: 'seek', time: landing.seek })
    if (landing.resume) fx.push(...setPlaying(true))
    return fx
  }

  /** Brings the element's source in line with the state. */
  function sync(): PlayerEffect[] {
    const url = sourceUrl()
    if (!url) return []
    if (url !== s.appliedUrl) {
      s.appliedUrl = url
      s.awaitingMetadata = true
      // A source loaded to play at once (a press while it was looked up, a switch that
      // resumes) is not one held.
      s.askedToPlay = s.wantPlaying || s.resumeAfterSwitch
      s.loadsIssued++
      return [{ type: 'load', url }]
    }
    // The element keeps the source it has, which has already told its metadata: no new
    // metadata will come, so a switch back to it lands now. Nothing needs seeking: the
    // element went on where it was.
    if (!s.awaitingMetadata && switchPending(s)) {
      const { resume } = landSwitch(s, 0)
      return resume && !s.playing ? setPlaying(true) : []
    }
    return []
  }

  function release(kind: TrackKind): PlayerEffect[] {
    const url = s.localTrackUrls[kind]
    s.localTrackUrls[kind] = null
    return url ? [{ type: 'release', url }] : []
  }

  /** The effective kind changed (a mode button, or the mode store from elsewhere). */
  function setKind(kind: TrackKind): PlayerEffect[] {
    s.kind = kind
    const read: PlayerEffect[] = s.desktop && !s.localTrackUrls[kind] && !s.localUnavailable[kind] ? [{ type: 'read', kind }] : []
    return [...read, ...sync()]
  }

  /** The element cannot load its source. */
  function sourceError(displayTime: number): PlayerEffect[] {
    if (loadingLocal() || !sourceUrl()) return []
    s.awaitingMetadata = false
    const kind = s.kind
    if (s.desktop && !s.localUnavailable[kind]) {
      // The local track is the failing source: the audio server's recording of the same
      // kind goes on where it stopped, playing if it played.
      if (s.pendingSeek === null && displayTime > 0) s.pendingSeek = displayTime
      s.resumeAfterSwitch = s.resumeAfterSwitch || s.playing || s.wantPlaying
      s.localUnavailable[kind] = true
      return [
        { type: 'warn', args: [`[PlayHymn] Pista local (${kind}) no disponible; activando stream online...`] },
        ...release(kind),
        ...sync(),
      ]
    }
    s.loadError = true
    dropSwitch(s)
    return setPlaying(false)
  }

  /** The recording reached its end. */
  function ended(): PlayerEffect[] {
    if (s.loopPlayback) return [{ type: 'seek', time: 0 }, ...setPlaying(true)]
    s.returnPending = true
    return [{ type: 'scheduleReturn' }]
  }

  return {
    state: s,
    sourceUrl,
    loadingLocal,
    sync,

    /** Whether the local track of `kind` is to be read now; if so the read counts as running. */
    beginRead(kind: TrackKind): number | null {
      if (!s.desktop || s.localTrackUrls[kind] || s.localUnavailable[kind] || s.reading[kind]) return null
      s.reading[kind] = true
      return s.generation
    },

    /** A read begun for `generation` ended with an address, or with none (the kind is then unusable). */
    endRead(kind: TrackKind, url: string | null, generation: number): PlayerEffect[] {
      if (generation !== s.generation) return url ? [{ type: 'release', url }] : []
      s.reading[kind] = false
      if (url) s.localTrackUrls[kind] = url
      else s.localUnavailable[kind] = true
      return sync()
    },

    setKind,

    /**
     * A mode button: the track kind changes in place, at the same time, playing if it played.
     * Within a burst of switches the time and the playing state are those of its first one.
     */
    switchKind(target: TrackKind, hymn: KindFlags, displayTime: number): PlayerEffect[] {
      if (!kindAvailable(target, hymn)) return []
      if (target === s.kind) return []
      // A buffering pause (waiting, load start) clears the flag without pausing: the player
      // still means to play then, and the new kind must play too.
      beginSwitch(s, displayTime, s.playing || s.wantPlaying)
      s.loadError = false
      return [{ type: 'setMode', kind: target }, ...setKind(target)]
    },

    setPlaying,
    togglePlay: () => setPlaying(!s.playing),

    /** The element's play and playing events set the flag; pause, waiting and loadstart clear it. */
    elementPlaying: (on: boolean) => flagChanged(on),

    /** An element event that changes the player (the others only refresh what is shown). */
    elementEvent(type: string, displayTime: number): PlayerEffect[] {
      switch (type) {
        case 'play':
        case 'playing':
          return flagChanged(true)
        case 'pause':
          // The element paused (a pause asked here, the system's, or the end): no longer meant to play.
          s.wantPlaying = false
          return flagChanged(false)
        case 'waiting':
        case 'loadstart':
          return flagChanged(false)
        case 'ended':
          return ended()
        case 'error':
          return sourceError(displayTime)
        default:
          return []
      }
    },

    /** Every element event and display frame: the element's state as it is now. */
    observe(media: MediaSnapshot): PlayerEffect[] {
      const fx: PlayerEffect[] = []
      // An element that plays is playing, whether or not its playing event came.
      if (!s.playing && !media.paused && !media.ended && (media.readyState >= HAVE_FUTURE_DATA || media.advancing)) fx.push(...flagChanged(true))
      // And one that stands paused with its source is not, whatever was asked of it (a play
      // the engine refused, or let go of, leaves it paused without a word).
      else if (s.playing && media.paused && s.appliedUrl !== '' && s.appliedUrl === sourceUrl() && !loadingLocal()) fx.push(...flagChanged(false))
      // Only the metadata of the source the current kind wants lands a switch: inside the shell
      // the element may still hold an earlier kind of the burst while the last kind's read runs,
      // and landing there would resume that kind and drop the burst before its own source came.
      if (s.awaitingMetadata && media.readyState >= HAVE_METADATA && s.appliedUrl === sourceUrl()) {
        fx.push(...metadataArrived(media.duration))
      }
      return fx
    },

    sourceError,

    /**
     * A play request for `forUrl` was refused. An abort (a new load cut it short) and a
     * request for a source replaced since are no concern; while the element holds an error
     * for its source, the refusal is that error; any other refusal pauses.
     */
    playRefused(err: unknown, forUrl: string, elementError: boolean, displayTime: number): PlayerEffect[] {
      if (isAbortError(err) || forUrl !== s.appliedUrl) return []
      if (elementError) {
        const fx = sourceError(displayTime)
        if (fx.length === 0) s.playing = false
        return fx
      }
      s.playing = false
      return [{ type: 'warn', args: ['[PlayHymn] Reproductor en pausa:', err] }]
    },

    ended,

    /**
     * The element is about to be asked to play, with `readyState` now: whether it must load
     * its source again first, because it holds that source loaded, paused since, and never
     * asked to play (see `askedToPlay`). A source given just now, still loading, starts at
     * once. Only a local track is loaded again, which costs nothing: the audio server's
     * recording would be fetched anew, and the engines that play it (the website's) start
     * a held source at once.
     */
    startsHeld(readyState: number): boolean {
      const local = s.appliedUrl !== '' && s.localTrackUrls[s.kind] === s.appliedUrl
      const held = !s.askedToPlay && local && readyState >= HAVE_METADATA
      s.askedToPlay = true
      return held
    },

    /** One second after the end: back to the finder, unless the person went on meanwhile. */
    returnDue(media: MediaSnapshot): PlayerEffect[] {
      if (!s.returnPending) return []
      s.returnPending = false
      if (s.playing || !media.ended) return []
      return [{ type: 'goBack' }]
    },

    /** The repeat button; turned on in the second after the end, the hymn starts over. */
    setLoop(on: boolean): PlayerEffect[] {
      s.loopPlayback = on
      if (!on || !s.returnPending) return []
      return [...cancelReturn(), { type: 'seek', time: 0 }, ...setPlaying(true)]
    },

    /** The person moves along the seek bar. */
    seek(t: number, duration: number): PlayerEffect[] {
      const d = knownDuration(duration)
      const target = d > 0 ? Math.min(Math.max(0, t), d) : 0
      return [...cancelReturn(), { type: 'seek', time: target }]
    },

    /** "Reintentar", first half: the local track is read again (desktop) or the address changes. */
    beginRetry(): PlayerEffect[] {
      s.loadError = false
      s.retryLoads = s.loadsIssued
      if (s.desktop) {
        s.localUnavailable[s.kind] = false
        return []
      }
      s.retryCount++
      return []
    },

    /** "Reintentar", second half, after the read: the element loads (again) and plays. */
    finishRetry(): PlayerEffect[] {
      const fx = sync()
      if (s.loadsIssued === s.retryLoads && s.appliedUrl) {
        s.awaitingMetadata = true
        s.askedToPlay = false
        fx.push({ type: 'reload' })
      }
      return [...fx, ...setPlaying(true)]
    },

    /** Another hymn in the same player: everything starts again for it, in the kind given. */
    changeHymn(remoteUrls: Record<TrackKind, string>, kind: TrackKind): PlayerEffect[] {
      s.generation++
      const fx = [...cancelReturn(), ...KINDS.flatMap(release)]
      s.kind = kind
      s.remoteUrls = { ...remoteUrls }
      s.reading = perKind(false)
      s.loadError = false
      s.retryCount = 0
      dropSwitch(s)
      s.localUnavailable = perKind(false)
      return [...fx, ...sync()]
    },

    /** The player goes away: its local addresses are released. */
    close(): PlayerEffect[] {
      s.generation++
      return [...cancelReturn(), ...KINDS.flatMap(release)]
    },

    /** Loading badge, times and buffered end as the person sees them, from the element's properties. */
    visible(media: MediaSnapshot): VisibleMedia {
      const duration = knownDuration(media.duration)
      let loading: boolean
      if (loadingLocal()) loading = true
      else if (!sourceUrl() || s.loadError) loading = false
      else {
        const short = media.readyState < HAVE_FUTURE_DATA && !media.advancing
        loading = duration === 0 || (short && (!media.paused || media.stalled))
      }
      return {
        loading,
        currentTime: Number.isFinite(media.currentTime) ? media.currentTime : 0,
        duration,
        bufferedEnd: media.bufferedEnd,
      }
    },

    /**
     * The time the lyrics follow. Each frame while playing takes the element's time; a time
     * the element reports otherwise (time updates, seeks, the flag changing) is taken when
     * not playing or when it differs by more than a quarter second. While a switch waits for
     * the new source the screen stays where it was.
     */
    followTime(displayTime: number, elementTime: number, frame: boolean): number {
      if (frame) return elementTime
      if (s.pendingSeek !== null) return displayTime
      if (!s.playing || Math.abs(elementTime - displayTime) > 0.25) return elementTime
      return displayTime
    },
  }
}
