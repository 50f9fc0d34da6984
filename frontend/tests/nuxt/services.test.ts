// The kept orders of service: several at once, each stored on every change, the last one
// opened coming back on the next page load, and everything still working when storage fails.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { toggledStanzas, movedItems, stanzasText } from '~/utils/service/serviceEdit'

const STATES = ['cantorio-cultos', 'cantorio-culto-actual', 'cantorio-cultos-restored']

/** A new page load: the page state gone, local storage as it was. */
const reload = () => clearNuxtState(STATES)

const stored = () => JSON.parse(localStorage.getItem('cantorio-cultos') ?? 'null')
const HYMN_1 = { number: 1, hasAcapella: true }
const HYMN_9 = { number: 9, hasAcapella: false }

beforeEach(() => {
  reload()
  localStorage.clear()
})
afterEach(() => vi.restoreAllMocks())

describe('several services', () => {
  test('each change is stored at once, and the last one opened opens on the next load', () => {
    const first = useServices()
    const a = first.create({ title: 'Domingo' })
    first.addHymn(a.id, HYMN_1)
    const b = first.create({ title: 'Miércoles' })
    first.addHymn(b.id, HYMN_9, 'acapella')
    first.setNote(b.id, first.getService(b.id)!.items[0]!.key, 'Solo piano')
    first.open(a.id)
    first.setDate(a.id, '2026-12-20')

    expect(stored().map((s: { title: string }) => s.title)).toEqual(['Domingo', 'Miércoles'])
    expect(localStorage.getItem('cantorio-culto-actual')).toBe(a.id)

    reload()
    const again = useServices()
    expect(again.services.value).toHaveLength(2)
    expect(again.current.value?.title).toBe('Domingo')
    expect(again.current.value?.date).toBe('2026-12-20')
    // A hymn without that recording gets the default mode.
    expect(again.getService(b.id)?.items.map((i) => [i.number, i.mode, i.note])).toEqual([[9, 'cantado', 'Solo piano']])
  })

  test('without a remembered one, the newest service opens', () => {
    localStorage.setItem('cantorio-cultos', JSON.stringify([
      { id: 'old', title: 'Viejo', date: '', items: [], updatedAt: 1 },
      { id: 'new', title: 'Nuevo', date: '', items: [], updatedAt: 9 },
    ]))
    localStorage.setItem('cantorio-culto-actual', 'gone')
    expect(useServices().current.value?.id).toBe('new')
  })

  test('duplicate copies the list under new keys; delete opens the next and can be undone', () => {
    const s = useServices()
    const a = s.create({ title: 'Domingo' })
    s.addHymn(a.id, HYMN_1)
    const copy = s.duplicate(a.id)!
    expect(copy.title).toBe('Domingo (copia)')
    expect(copy.items[0]!.number).toBe(1)
    expect(copy.items[0]!.key).not.toBe(s.getService(a.id)!.items[0]!.key)
    expect(s.current.value?.id).toBe(copy.id)

    const removed = s.remove(copy.id)!
    expect(s.current.value?.id).toBe(a.id)
    expect(stored()).toHaveLength(1)
    s.restore(removed)
    expect(s.services.value.map((x) => x.id)).toEqual([a.id, copy.id])
    expect(s.current.value?.id).toBe(copy.id)
    expect(stored()).toHaveLength(2)
  })

  test('reordering and removing rows are stored', () => {
    const s = useServices()
    const a = s.create()
    for (const n of [1, 2, 3]) s.addHymn(a.id, { number: n, hasAcapella: true })
    s.moveItem(a.id, 2, 0)
    expect(stored()[0].items.map((i: { number: number }) => i.number)).toEqual([3, 1, 2])
    s.removeItem(a.id, s.getService(a.id)!.items[1]!.key)
    expect(stored()[0].items.map((i: { number: number }) => i.number)).toEqual([3, 2])
  })
})

describe('storage that fails', () => {
  test('reads as nothing kept, and the services work in memory', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => { throw new DOMException('denied', 'SecurityError') })
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => { throw new DOMException('full', 'QuotaExceededError') })
    const s = useServices()
    expect(s.services.value).toEqual([])
    const a = s.create({ title: 'En memoria' })
    s.addHymn(a.id, HYMN_1)
    expect(s.current.value?.items).toHaveLength(1)
    expect(useServices().getService(a.id)?.title).toBe('En memoria')
  })

  test('a damaged stored list is not a crash', () => {
    localStorage.setItem('cantorio-cultos', '{broken')
    expect(useServices().services.value).toEqual([])
  })
})

describe('editing rules', () => {
  test('stanzas: all chosen is the whole hymn, the last one stays', () => {
    expect(toggledStanzas(null, 2, [1, 2, 3])).toEqual([1, 3])
    expect(toggledStanzas([1, 3], 2, [1, 2, 3])).toBeNull()
    expect(toggledStanzas([3], 3, [1, 2, 3])).toEqual([3])
    expect(stanzasText([1, 2, 4], [1, 2, 3, 4])).toBe('Estrofas 1, 2 y 4')
    expect(stanzasText(null, [])).toBe('Solo coro')
  })

  test('moving clamps at both ends', () => {
    const items = [1, 2, 3].map((n) => ({ key: String(n), number: n, mode: 'cantado' as const, stanzas: null, note: '' }))
    expect(movedItems(items, 0, -1).map((i) => i.number)).toEqual([1, 2, 3])
    expect(movedItems(items, 0, 9).map((i) => i.number)).toEqual([2, 3, 1])
  })
})
