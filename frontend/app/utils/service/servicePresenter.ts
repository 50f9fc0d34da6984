// Presenting a service, apart from any page: which screen of the whole service is shown,
// what each key does, and what the player is told. A hymn sung with its recording follows
// the recording (the screen is the one its stanza plan has at the recording's time, and the
// player jumps over the stanzas not chosen); a hymn presented by hand moves one screen per
// press, without sound. Every hymn starts on its title screen and waits there: the end of a
// hymn never starts the next one; the end of the last one leaves the neutral screen, as
// between services, and back returns to its last screen. The page feeds it keys and the player's time, and carries
// out the effects it returns.

import { planShownTime, planStep, type ServiceScreen, type StanzaPlan } from './servicePlan'

/** What a key asks of the service; 'ignore': a key a clicker sends that must do nothing here. */
export type ServiceKey = 'forward' | 'back' | 'black' | 'ignore'

const KEYS: Record<string, ServiceKey> = {
  PageDown: 'forward',
  ArrowRight: 'forward',
  ArrowDown: 'forward',
  ' ': 'forward',
  PageUp: 'back',
  ArrowLeft: 'back',
  ArrowUp: 'back',
  b: 'black',
  B: 'black',
  '.': 'black',
  // A clicker's start, stop and switch keys: the browser would reload the page, leave full
  // screen's page or move the focus away from the service.
  F5: 'ignore',
  Escape: 'ignore',
  Tab: 'ignore',
}

/** The service's meaning of a key (`KeyboardEvent.key`), or null for a key left to the page. */
export function serviceKey(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey'>): ServiceKey | null {
  // Shortcuts with a modifier (copy, zoom, the browser's own) stay the browser's; a
  // clicker sends its keys bare, or with Shift (Shift+F5).
  if (e.ctrlKey || e.metaKey || e.altKey) return null
  return KEYS[e.key] ?? null
}

export type ServiceEffect =
  | { type: 'load', item: number, at: number } // the player holds this hymn's recording, paused at `at`
  | { type: 'play' }
  | { type: 'pause' }
  | { type: 'seek', time: number }
  | { type: 'unload' } // the player lets go of its recording (a hymn by hand now)

export interface ServicePresenterState {
  /** The screen shown, an index into the service's screens. */
  position: number
  /** The service is over: after its last hymn the neutral screen is shown (`position` stays on the last screen). */
  finished: boolean
  black: boolean
  /** Per hymn: presented by hand (no recording wanted, or it could not be had). */
  hand: boolean[]
  /** The hymn whose recording the player holds, or null. */
  loaded: number | null
  /** The player is playing (as it reports). */
  playing: boolean
  /** The recording's time, as the words show it (kept inside the plan's runs). */
  shownTime: number
}

/** `observe` wraps the state (a page makes it reactive, so its view follows every step). */
export function createServicePresenter(
  screens: readonly ServiceScreen[], plans: readonly (StanzaPlan | null)[], hand: readonly boolean[],
  observe: (state: ServicePresenterState) => ServicePresenterState = (x) => x,
) {
  const s: ServicePresenterState = observe({
    position: 0,
    finished: false,
    black: false,
    hand: plans.map((_, i) => hand[i] === true),
    loaded: null,
    playing: false,
    shownTime: 0,
  })

  const screen = (i = s.position): ServiceScreen | undefined => screens[i]
  const itemAt = (i: number) => screens[i]?.item ?? -1
  const titleOf = (item: number) => screens.findIndex((x) => x.item === item && x.kind === 'title')
  const withRecording = (item: number) => item >= 0 && !s.hand[item] && plans[item] != null

  /** The screen of `item` that its plan shows at recording time `t`: its last started screen, else its title. */
  function screenAtTime(item: number, t: number): number {
    let found = titleOf(item)
    screens.forEach((x, i) => {
      if (x.item === item && x.kind === 'entry' && x.start <= t) found = i
    })
    return found
  }

  /** The screen of the same hymn after (or before) `i`, or -1. */
  function neighbour(i: number, step: 1 | -1): number {
    const j = i + step
    return itemAt(j) === itemAt(i) ? j : -1
  }

  /** Makes `item` the player's hymn, paused at `at`, when it is sung with its recording. */
  function hold(item: number, at: number): ServiceEffect[] {
    s.shownTime = at
    if (!withRecording(item)) return []
    s.loaded = item
    s.playing = false
    return [{ type: 'load', item, at }]
  }

  /** Shows screen `i`; a hymn with its recording stands (paused) at that screen's start. */
  function showStill(i: number): ServiceEffect[] {
    const target = screen(i)
    if (!target) return []
    const fx: ServiceEffect[] = []
    if (s.playing) {
      fx.push({ type: 'pause' })
      s.playing = false
    }
    s.finished = false
    s.position = i
    const at = target.kind === 'entry' ? target.start : 0
    if (withRecording(target.item)) {
      if (s.loaded === target.item) {
        s.shownTime = at
        fx.push({ type: 'seek', time: at })
      } else {
        fx.push(...hold(target.item, at))
      }
    } else {
      s.shownTime = at
    }
    return fx
  }

  /** The end of a hymn: the next one waits on its title screen; after the last, the service is over. */
  function endOfHymn(item: number): ServiceEffect[] {
    const fx: ServiceEffect[] = s.playing ? [{ type: 'pause' }] : []
    s.playing = false
    const next = titleOf(item + 1) >= 0 ? titleOf(item + 1) : screens.findIndex((x) => x.item > item)
    if (next < 0) {
      s.finished = true
      return fx
    }
    return [...fx, ...showStill(next)]
  }

  function playNow(): ServiceEffect[] {
    s.playing = true
    return [{ type: 'play' }]
  }

  function forward(): ServiceEffect[] {
    const here = screen()
    if (!here || s.finished) return []
    const item = here.item
    const next = neighbour(s.position, 1)
    if (!withRecording(item)) {
      if (s.position + 1 >= screens.length) return endOfHymn(item)
      return showStill(s.position + 1)
    }
    if (s.loaded !== item) {
      // A hymn whose recording was off until now: it is made ready, and on its title started.
      const fx = hold(item, here.kind === 'entry' ? here.start : 0)
      if (here.kind === 'title') fx.push(...playNow())
      return fx
    }
    // On the title screen a still recording starts (its introduction plays under the title);
    // once it plays, a press goes on to the first screen.
    if (here.kind === 'title' && !s.playing) return playNow()
    if (next < 0) return endOfHymn(item)
    const target = screen(next)!
    if (target.kind !== 'entry') return []
    s.position = next
    s.shownTime = target.start
    return [{ type: 'seek', time: target.start }]
  }

  function back(): ServiceEffect[] {
    const here = screen()
    // Out of the neutral screen: the last screen again, still.
    if (here && s.finished) return showStill(s.position)
    if (!here || s.position === 0 && here.kind === 'title' && !s.playing) return []
    const item = here.item
    if (!withRecording(item) || here.kind === 'title') {
      // A title screen (or a hymn by hand) goes back one screen, to the hymn before's last
      // screen; a recording stopped on its title goes back to its beginning first.
      if (here.kind === 'title' && s.playing) return showStill(s.position)
      return s.position > 0 ? showStill(s.position - 1) : []
    }
    const previous = neighbour(s.position, -1)
    const target = previous >= 0 ? screen(previous)! : undefined
    if (!target || target.kind === 'title') return showStill(titleOf(item))
    s.position = previous
    s.shownTime = target.start
    return [{ type: 'seek', time: target.start }]
  }

  return {
    state: s,
    screen,

    /** The first screen; the first hymn's recording made ready. */
    open(): ServiceEffect[] {
      if (!screens.length) return []
      s.position = 0
      return hold(itemAt(0), 0)
    },

    key(k: ServiceKey): ServiceEffect[] {
      switch (k) {
        case 'forward':
          return forward()
        case 'back':
          return back()
        case 'black':
          s.black = !s.black
          return []
        default:
          return []
      }
    },

    /** Goes to screen `i` (chosen in the operator's list), standing still there. */
    goTo(i: number): ServiceEffect[] {
      return i >= 0 && i < screens.length ? showStill(i) : []
    },

    /** The operator's play button, for the hymn shown. */
    togglePlay(): ServiceEffect[] {
      const item = itemAt(s.position)
      if (s.finished || !withRecording(item)) return []
      if (s.loaded !== item) return hold(item, 0)
      s.playing = !s.playing
      return [{ type: s.playing ? 'play' : 'pause' }]
    },

    /**
     * The player's time for `item` (every display frame and time report): the screen
     * follows it; at a run's end the player jumps to the next run, past the last one the
     * hymn ends.
     */
    time(item: number, t: number, playing: boolean): ServiceEffect[] {
      if (s.finished || item !== s.loaded || !withRecording(item)) return []
      s.playing = playing
      const plan = plans[item]!
      const fx: ServiceEffect[] = []
      const step = planStep(plan, t)
      if (step === 'end' && playing) return endOfHymn(item)
      if (typeof step === 'number' && playing) fx.push({ type: 'seek', time: step })
      s.shownTime = planShownTime(plan, t)
      if (itemAt(s.position) === item) s.position = screenAtTime(item, s.shownTime)
      return fx
    },

    /** The recording of `item` reached its end. */
    ended(item: number): ServiceEffect[] {
      return item === s.loaded && withRecording(item) ? endOfHymn(item) : []
    },

    /**
     * `item` is presented by hand from now on (`on`), or with its recording again: a
     * recording that cannot be had leaves the words, screen by screen, never a title alone.
     */
    setHand(item: number, on: boolean): ServiceEffect[] {
      if (item < 0 || item >= s.hand.length || s.hand[item] === on) return []
      s.hand[item] = on
      if (on) {
        const fx: ServiceEffect[] = []
        if (s.loaded === item) {
          fx.push({ type: 'unload' })
          s.loaded = null
          s.playing = false
        }
        return fx
      }
      if (itemAt(s.position) !== item) return []
      const here = screen()!
      return hold(item, here.kind === 'entry' ? here.start : 0)
    },
  }
}

export type ServicePresenter = ReturnType<typeof createServicePresenter>
