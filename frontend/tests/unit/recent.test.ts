import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { addRecentEntry, formatPlayedAt, formatRelativeTime, parseRecentList, type RecentEntry } from '~/utils/finder/recent'

const entry = (id: number, playedAt = 1000): RecentEntry => ({ id, number: id, title: `Himno ${id}`, playedAt })

describe('adding', () => {
  test('playing 5, 7 and 5 again leaves 5 (newer time) then 7', () => {
    let list: RecentEntry[] = []
    list = addRecentEntry(list, entry(5), 1)!
    list = addRecentEntry(list, entry(7), 2)!
    list = addRecentEntry(list, entry(5), 3)!
    expect(list).toEqual([{ id: 5, number: 5, title: 'Himno 5', playedAt: 3 }, { id: 7, number: 7, title: 'Himno 7', playedAt: 2 }])
  })

  test('a 31st hymn drops the oldest entry', () => {
    let list: RecentEntry[] = []
    for (let id = 1; id <= 31; id++) list = addRecentEntry(list, entry(id), id)!
    expect(list).toHaveLength(30)
    expect(list[0]!.id).toBe(31)
    expect(list.at(-1)!.id).toBe(2)
  })

  test('only id, number and title are read, in the stored field order', () => {
    const list = addRecentEntry([], { id: 9, number: 9, title: 'Luz', verses: [] } as never, 42)!
    expect(JSON.stringify(list)).toBe('[{"id":9,"number":9,"title":"Luz","playedAt":42}]')
  })

  test.each([['9'], [null], [Number.NaN], [undefined]])('an id %j that is not a number changes nothing', (id) => {
    expect(addRecentEntry([entry(1)], { id, number: 9, title: 'x' }, 1)).toBeNull()
  })
})

describe('loading', () => {
  test('40 stored entries load as the first 30', () => {
    const stored = Array.from({ length: 40 }, (_, i) => entry(i + 1))
    expect(parseRecentList(JSON.stringify(stored))).toEqual(stored.slice(0, 30))
  })

  test.each([
    ['an object', '{"id":1}'],
    ['text that is not JSON', '[{"id":1'],
    ['nothing stored', null],
    ['a number', '12'],
  ])('%s loads as an empty list', (_, text) => {
    expect(parseRecentList(text)).toEqual([])
  })

  test('entries without a numeric id are dropped, the others keep their order', () => {
    const text = JSON.stringify([entry(3), { id: '4', number: 4 }, null, 5, { number: 6 }, entry(1)])
    expect(parseRecentList(text).map((e) => e.id)).toEqual([3, 1])
  })
})

describe('relative times', () => {
  // A fixed local "now": 15 March 2025, 18:30.
  const NOW = new Date(2025, 2, 15, 18, 30, 0).getTime()
  beforeEach(() => {
    vi.useFakeTimers()
    vi.setSystemTime(NOW)
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  test.each([
    ['no time', undefined, ''],
    ['30 seconds ago', NOW - 30_000, 'ahora'],
    ['in the future', NOW + 3_600_000, 'ahora'],
    ['5 minutes ago', NOW - 5 * 60_000, 'hace 5 min'],
    ['59 minutes 59 seconds ago', NOW - 3_599_000, 'hace 59 min'],
    ['125 minutes ago', NOW - 125 * 60_000, 'hace 2 h'],
    ['23 hours 59 minutes ago', NOW - (24 * 60 - 1) * 60_000, 'hace 23 h'],
  ])('%s', (_, t, text) => {
    expect(formatRelativeTime(t)).toBe(text)
  })

  test('two days ago: day and month (shape from the engine\'s "es-ES" data) and the time', () => {
    expect(formatRelativeTime(new Date(2025, 2, 13, 9, 5).getTime())).toMatch(/^13\/0?3 09:05$/)
  })

  test('the full date of a play', () => {
    expect(formatPlayedAt(new Date(2025, 0, 7, 8, 4).getTime())).toBe('07/01/2025, 08:04')
    expect(formatPlayedAt(undefined)).toBe('')
  })
})
