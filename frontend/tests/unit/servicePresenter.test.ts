// Presenting a service: the keys, the title screens, the end of a hymn that waits, black,
// hymns by hand and with their recording (the jumps over stanzas not chosen, the screen
// following the recording), and a recording that cannot be had.
import { describe, expect, test } from 'vitest'
import type { Hymn } from '~/utils/hymns'
import { serviceScreens, stanzaPlan } from '~/utils/service/servicePlan'
import { createServicePresenter, serviceKey } from '~/utils/service/servicePresenter'

/** A hymn of stanzas with a refrain after each: "1 0 2 0 3 0", screens 10 s apart from 10 s on. */
function hymnOf(shape: string): Hymn {
  const words = shape.split(' ')
  const verses = [...new Set(words)].map((w) => ({ id: 100 + Number(w), number: Number(w), contents: [{ id: 1000 + Number(w), content: `v${w}` }] }))
  const sequence = words.map((w, i) => ({ id: i + 1, position: i + 1, timestamp: 10 * (i + 1), verseId: 100 + Number(w), verseContentId: 1000 + Number(w) }))
  return { id: 1, number: 1, title: 'Prueba', hasAcapella: true, hasSrt: false, verses, sequence }
}

function service(items: { shape: string, stanzas: number[] | null }[], hand: boolean[]) {
  const hymns = items.map((i) => hymnOf(i.shape))
  const plans = items.map((i, n) => stanzaPlan(hymns[n]!, i.stanzas))
  const screens = serviceScreens(plans.map((plan, n) => ({ hymn: hymns[n]!, plan })))
  const presenter = createServicePresenter(screens, plans, hand)
  /** The screen shown, as "item:title" or "item:entry"; "end" after the last hymn. */
  const shown = () => {
    if (presenter.state.finished) return 'end'
    const x = presenter.screen()!
    return x.kind === 'title' ? `${x.item}:title` : `${x.item}:${x.entry}`
  }
  return { presenter, shown }
}

describe('keys', () => {
  test.each([
    ['PageDown', 'forward'], ['ArrowRight', 'forward'], ['ArrowDown', 'forward'], [' ', 'forward'],
    ['PageUp', 'back'], ['ArrowLeft', 'back'], ['ArrowUp', 'back'],
    ['b', 'black'], ['B', 'black'], ['.', 'black'],
    ['F5', 'ignore'], ['Escape', 'ignore'], ['Tab', 'ignore'],
    ['Enter', null], ['a', null],
  ])('%j is %s', (key, meaning) => {
    expect(serviceKey({ key, ctrlKey: false, metaKey: false, altKey: false })).toBe(meaning)
  })

  test('a key with Ctrl, Alt or Meta stays the browser\'s', () => {
    expect(serviceKey({ key: 'ArrowRight', ctrlKey: true, metaKey: false, altKey: false })).toBeNull()
    expect(serviceKey({ key: 'F5', ctrlKey: false, metaKey: false, altKey: true })).toBeNull()
  })
})

describe('by hand', () => {
  test('one press, one screen, across the whole service; title screens first; back retraces', () => {
    const { presenter, shown } = service([{ shape: '1 0 2 0', stanzas: [2] }, { shape: '1 2', stanzas: null }], [true, true])
    expect(presenter.open()).toEqual([])
    const walk = [shown()]
    for (let i = 0; i < 6; i++) {
      expect(presenter.key('forward')).toEqual([])
      walk.push(shown())
    }
    // Past the last screen: the neutral screen, and nothing further.
    expect(walk).toEqual(['0:title', '0:2', '0:3', '1:title', '1:0', '1:1', 'end'])
    expect(presenter.key('forward')).toEqual([])
    expect(shown()).toBe('end')
    const back = []
    for (let i = 0; i < 7; i++) {
      presenter.key('back')
      back.push(shown())
    }
    expect(back).toEqual(['1:1', '1:0', '1:title', '0:3', '0:2', '0:title', '0:title'])
  })

  test('black toggles without moving; the ignored keys change nothing', () => {
    const { presenter, shown } = service([{ shape: '1 2', stanzas: null }], [true])
    presenter.open()
    presenter.key('forward')
    presenter.key('black')
    expect(presenter.state.black).toBe(true)
    expect(shown()).toBe('0:0')
    presenter.key('ignore')
    expect(shown()).toBe('0:0')
    presenter.key('black')
    expect(presenter.state.black).toBe(false)
  })
})

describe('with the recording', () => {
  // Hymn 0: "1 0 2 0 3 0" singing 1 and 3: entries 0,1 (10 s, 20 s) then a jump from 30 s to 50 s.
  const twoHymns = () => service([{ shape: '1 0 2 0 3 0', stanzas: [1, 3] }, { shape: '1 2', stanzas: null }], [false, false])

  test('the title waits; a press starts the recording under it; the screens follow the recording over the jump', () => {
    const { presenter, shown } = twoHymns()
    expect(presenter.open()).toEqual([{ type: 'load', item: 0, at: 0 }])
    expect(presenter.key('forward')).toEqual([{ type: 'play' }])
    expect(presenter.time(0, 5, true)).toEqual([])
    expect(shown()).toBe('0:title')
    presenter.time(0, 10, true)
    expect(shown()).toBe('0:0')
    presenter.time(0, 25, true)
    expect(shown()).toBe('0:1')
    // The run ends where stanza 2 would begin: the player jumps to stanza 3; until it
    // lands the refrain stays, never stanza 2.
    expect(presenter.time(0, 30.01, true)).toEqual([{ type: 'seek', time: 50 }])
    expect(shown()).toBe('0:1')
    expect(presenter.state.shownTime).toBeLessThan(30)
    presenter.time(0, 50, true)
    expect(shown()).toBe('0:4')
    presenter.time(0, 61, true)
    expect(shown()).toBe('0:5')
  })

  test('the end of a hymn: the next waits on its title, made ready but not started', () => {
    const { presenter, shown } = twoHymns()
    presenter.open()
    presenter.key('forward')
    presenter.time(0, 65, true)
    expect(presenter.ended(0)).toEqual([{ type: 'pause' }, { type: 'load', item: 1, at: 0 }])
    expect(shown()).toBe('1:title')
    expect(presenter.state.playing).toBe(false)
    // A time report of the hymn that ended is no longer followed.
    expect(presenter.time(0, 66, false)).toEqual([])
    expect(presenter.key('forward')).toEqual([{ type: 'play' }])
  })

  test('a plan that ends before the recording does ends the hymn there', () => {
    const { presenter, shown } = service([{ shape: '1 0 2 0', stanzas: [1] }, { shape: '1', stanzas: null }], [false, false])
    presenter.open()
    presenter.key('forward')
    presenter.time(0, 29, true)
    expect(shown()).toBe('0:1')
    expect(presenter.time(0, 30.02, true)).toEqual([{ type: 'pause' }, { type: 'load', item: 1, at: 0 }])
    expect(shown()).toBe('1:title')
  })

  test('keys seek screen by screen inside a hymn; the last screen goes on to the next title', () => {
    const { presenter, shown } = twoHymns()
    presenter.open()
    presenter.key('forward') // plays the introduction
    expect(presenter.key('forward')).toEqual([{ type: 'seek', time: 10 }])
    expect(presenter.key('forward')).toEqual([{ type: 'seek', time: 20 }])
    expect(presenter.key('forward')).toEqual([{ type: 'seek', time: 50 }])
    expect(shown()).toBe('0:4')
    expect(presenter.key('back')).toEqual([{ type: 'seek', time: 20 }])
    presenter.key('forward')
    presenter.key('forward')
    expect(presenter.key('forward')).toEqual([{ type: 'pause' }, { type: 'load', item: 1, at: 0 }])
    expect(shown()).toBe('1:title')
    // Back from a title: the hymn before stands still on its last screen.
    expect(presenter.key('back')).toEqual([{ type: 'load', item: 0, at: 60 }])
    expect(shown()).toBe('0:5')
  })

  test('the end of the last hymn leaves the neutral screen; play does nothing there; back stands on its last screen', () => {
    const { presenter, shown } = twoHymns()
    presenter.open()
    presenter.key('forward')
    presenter.time(0, 65, true)
    presenter.ended(0)
    presenter.key('forward') // the second hymn's introduction
    presenter.time(1, 12, true)
    expect(shown()).toBe('1:0')
    expect(presenter.ended(1)).toEqual([{ type: 'pause' }])
    expect(shown()).toBe('end')
    // A late report of the recording, play and forward: still the neutral screen.
    expect(presenter.time(1, 30, false)).toEqual([])
    expect(presenter.togglePlay()).toEqual([])
    expect(presenter.key('forward')).toEqual([])
    expect(shown()).toBe('end')
    const last = presenter.screen()!
    expect(presenter.key('back')).toEqual([{ type: 'seek', time: last.kind === 'entry' ? last.start : 0 }])
    expect(shown()).not.toBe('end')
    expect(presenter.state.playing).toBe(false)
    // The list's choice leaves it too.
    presenter.ended(1)
    presenter.goTo(0)
    expect(shown()).toBe('0:title')
  })

  test('back on the first screen stops the hymn on its title', () => {
    const { presenter, shown } = twoHymns()
    presenter.open()
    presenter.key('forward')
    presenter.time(0, 12, true)
    expect(presenter.key('back')).toEqual([{ type: 'pause' }, { type: 'seek', time: 0 }])
    expect(shown()).toBe('0:title')
    expect(presenter.state.playing).toBe(false)
  })

  test('a recording that cannot be had: the hymn goes on by hand, screen by screen', () => {
    const { presenter, shown } = twoHymns()
    presenter.open()
    presenter.key('forward')
    expect(presenter.setHand(0, true)).toEqual([{ type: 'unload' }])
    expect(presenter.key('forward')).toEqual([])
    expect(shown()).toBe('0:0')
    presenter.key('forward')
    presenter.key('forward')
    expect(shown()).toBe('0:4')
    // Late reports of the recording let go of are not followed.
    expect(presenter.time(0, 30.5, true)).toEqual([])
    expect(shown()).toBe('0:4')
  })
})
