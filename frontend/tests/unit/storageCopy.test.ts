// The app window's copy of its page storage against stand-ins of its page and program:
// when a page takes the program's copy (and replaces its keys by it, whole), when it asks
// for nothing, what it sends after changes and how often, and writes watched on the one
// storage only.
import { describe, expect, test, vi } from 'vitest'
import {
  COPY_REVISION_KEY, SAVE_DELAY_MS, copyHint, createCopyKeeper, restoreCopy, storageKeys, watchWrites,
  type CopyParts,
} from '~/bridge/storageCopy'

/** A storage with its methods on its prototype, as the engine's. */
class FakeStorage {
  items = new Map<string, string>()
  failAfter = Infinity
  get length() {
    return this.items.size
  }

  key(i: number) {
    return [...this.items.keys()][i] ?? null
  }

  getItem(k: string) {
    return this.items.get(k) ?? null
  }

  setItem(k: string, v: string) {
    if (this.failAfter-- <= 0) throw new Error('QuotaExceededError')
    this.items.set(k, String(v))
  }

  removeItem(k: string) {
    this.items.delete(k)
  }

  clear() {
    this.items.clear()
  }
}

const COPY = { revision: 'feedfacefeedface', keys: { 'cantorio-modo': 'pista', 'app-color-mode': 'light' } }

function program(initial: Record<string, string> = {}, reply: () => Promise<unknown> = async () => COPY) {
  const local = new FakeStorage()
  for (const [k, v] of Object.entries(initial)) local.items.set(k, v)
  const timers: Array<() => void> = []
  let saves = 0
  const invoke = vi.fn(async (cmd: string) => (cmd === 'read_window_storage' ? reply() : `rev${++saves}`))
  const parts: CopyParts = {
    local: local as unknown as Storage,
    invoke,
    setTimeout: (fn: () => void, ms: number) => {
      expect(ms).toBe(SAVE_DELAY_MS)
      timers.push(fn)
    },
    warn: vi.fn(),
  }
  const runTimers = async () => {
    while (timers.length) timers.shift()!()
    await new Promise((r) => setTimeout(r, 0))
  }
  return { local, parts, invoke, timers, runTimers }
}

describe('the revision the first address names', () => {
  test.each([
    ['#token=ab&copia=0123456789abcdef', '0123456789abcdef'],
    ['#token=ab&copia=', ''],
    ['#token=ab', null],
    ['', null],
  ])('%s', (hash, hint) => {
    expect(copyHint(hash)).toBe(hint)
  })
})

describe('a page on its start', () => {
  test('whose storage is behind the copy takes the copy, whole', async () => {
    const p = program({ 'cantorio-modo': 'cantado', 'cantorio-cultos': '[old]', [COPY_REVISION_KEY]: 'old' })
    expect(await restoreCopy(p.parts, COPY.revision)).toBe('restored')
    expect(Object.fromEntries(p.local.items)).toEqual({ ...COPY.keys, [COPY_REVISION_KEY]: COPY.revision })
  })

  test('on an origin with empty storage takes the copy', async () => {
    const p = program()
    expect(await restoreCopy(p.parts, COPY.revision)).toBe('restored')
    expect(storageKeys(p.local as unknown as Storage)).toEqual(COPY.keys)
  })

  test.each([
    ['the program holds no copy', { [COPY_REVISION_KEY]: 'x', a: '1' }, ''],
    ['the page holds the copy named', { [COPY_REVISION_KEY]: COPY.revision, a: '1' }, COPY.revision],
  ])('asks for nothing when %s', async (_label, initial, hint) => {
    const p = program(initial)
    expect(await restoreCopy(p.parts, hint)).toBe('kept')
    expect(p.invoke).not.toHaveBeenCalled()
    expect(Object.fromEntries(p.local.items)).toEqual(initial)
  })

  test.each([
    ['the program fails the call', async () => { throw new Error('El programa no responde') }],
    ['the copy is of another form', async () => ({ revision: 'r', keys: { a: 1 } })],
    ['the program holds no copy after all', async () => null],
    ['the copy is the one the page holds', async () => ({ ...COPY, revision: 'mine' })],
  ])('keeps its keys when %s', async (_label, reply) => {
    const initial = { [COPY_REVISION_KEY]: 'mine', a: '1' }
    const p = program(initial, reply)
    expect(await restoreCopy(p.parts, 'stale-hint')).toBe('kept')
    expect(Object.fromEntries(p.local.items)).toEqual(initial)
  })

  test('that cannot write the copy in full copies nothing more', async () => {
    const p = program()
    p.local.failAfter = 1
    expect(await restoreCopy(p.parts, COPY.revision)).toBe('off')
    expect(p.parts.warn).toHaveBeenCalledOnce()
  })
})

describe('the keys sent after changes', () => {
  test('once for the changes within the delay, as they are then, and the revision kept', async () => {
    const p = program({ [COPY_REVISION_KEY]: 'old' })
    const keeper = createCopyKeeper(p.parts)
    for (let i = 0; i < 50; i++) {
      p.local.setItem('cantorio-modo', `m${i}`)
      keeper.changed()
    }
    expect(p.timers).toHaveLength(1)
    expect(p.invoke).not.toHaveBeenCalled()
    await p.runTimers()
    expect(p.invoke).toHaveBeenCalledExactlyOnceWith('save_window_storage', { keys: { 'cantorio-modo': 'm49' } })
    expect(p.local.getItem(COPY_REVISION_KEY)).toBe('rev1')
  })

  test('a change while a save is on its way goes with the next save', async () => {
    const p = program()
    let release: (v: unknown) => void = () => {}
    p.invoke.mockImplementationOnce(() => new Promise((r) => { release = r }))
    const keeper = createCopyKeeper(p.parts)
    p.local.setItem('a', '1')
    keeper.changed()
    await p.runTimers()
    p.local.setItem('a', '2')
    keeper.changed()
    await p.runTimers() // its time comes while the first is still on its way
    expect(p.invoke).toHaveBeenCalledOnce()
    release('first')
    await p.runTimers()
    await p.runTimers()
    expect(p.invoke).toHaveBeenCalledTimes(2)
    expect(p.invoke).toHaveBeenLastCalledWith('save_window_storage', { keys: { a: '2' } })
  })

  test('a refused save warns once and the next change tries again', async () => {
    const p = program()
    p.invoke.mockRejectedValue('the page\'s storage is larger than the copy keeps')
    const keeper = createCopyKeeper(p.parts)
    for (let i = 0; i < 3; i++) {
      keeper.changed()
      await p.runTimers()
    }
    expect(p.invoke).toHaveBeenCalledTimes(3)
    expect(p.parts.warn).toHaveBeenCalledOnce()
  })

  test('flush sends what waits at once, and nothing when nothing waits', async () => {
    const p = program()
    const keeper = createCopyKeeper(p.parts)
    keeper.flush()
    expect(p.invoke).not.toHaveBeenCalled()
    keeper.changed()
    keeper.flush()
    await new Promise((r) => setTimeout(r, 0))
    expect(p.invoke).toHaveBeenCalledOnce()
  })
})

test('writes are watched on the page\'s local storage only, its revision key aside', () => {
  const local = new FakeStorage()
  const session = new FakeStorage()
  const changed = vi.fn()
  const saved = { ...Object.getOwnPropertyDescriptors(FakeStorage.prototype) }
  try {
    watchWrites(local as unknown as Storage, changed)
    local.setItem('cantorio-modo', 'pista')
    local.removeItem('cantorio-modo')
    local.clear()
    expect(changed).toHaveBeenCalledTimes(3)
    local.setItem(COPY_REVISION_KEY, 'r')
    session.setItem('cantorio-ventana', 'token')
    session.clear()
    expect(changed).toHaveBeenCalledTimes(3)
    // The writes themselves still happen.
    expect(local.getItem(COPY_REVISION_KEY)).toBe('r')
    expect(session.getItem('cantorio-ventana')).toBeNull()
  } finally {
    Object.defineProperties(FakeStorage.prototype, saved)
  }
})
