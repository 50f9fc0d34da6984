// The finder's head start of a recording, against a stand-in document: which element the
// presenter is handed, when it plays, and that every element not handed over is stopped,
// taken out of the page and its object address given back.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import {
  HEAD_START_ADOPT_MS, HEAD_START_FRESH_MS, currentHeadStart, dropHeadStart, prepareHeadStart, startHeadStart,
  takeHeadStart,
} from '~/utils/player/headStart'

class FakeAudio {
  src = ''
  preload = ''
  className = ''
  plays = 0
  loads = 0
  readyState = 0
  paused = true
  inPage = true
  attrs: Record<string, string> = {}
  setAttribute(k: string, v: string) {
    this.attrs[k] = v
  }

  removeAttribute(k: string) {
    if (k === 'src') this.src = ''
  }

  play() {
    this.plays++
    this.paused = false
    return Promise.resolve()
  }

  pause() {
    this.paused = true
  }

  load() {
    this.loads++
  }

  remove() {
    this.inPage = false
  }
}

const revoked: string[] = []
const made: FakeAudio[] = []
const el = (h: { element: unknown }) => h.element as unknown as FakeAudio

beforeEach(() => {
  made.length = 0
  revoked.length = 0
  vi.stubGlobal('document', {
    createElement: () => {
      const a = new FakeAudio()
      made.push(a)
      return a
    },
    body: { appendChild: () => {} },
  })
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((u: string) => void revoked.push(u))
})

afterEach(() => {
  dropHeadStart()
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

const LOCAL = 'http://127.0.0.1:4000/token/cantado/025.mp3'
const answer = () => {
  let resolve!: (url: string | null) => void
  const promise = new Promise<string | null>((r) => {
    resolve = r
  })
  return { promise, resolve }
}

describe('a head start made ready while a number is typed', () => {
  test('loads but stays silent until Enter; Enter plays it; the presenter takes it once', async () => {
    const head = prepareHeadStart(25, 'cantado', async () => LOCAL, 0)
    expect(await head.url).toBe(LOCAL)
    expect(el(head).src).toBe(LOCAL)
    expect(el(head).preload).toBe('auto')
    expect(el(head).plays).toBe(0)
    startHeadStart(head)
    expect(el(head).plays).toBe(1)
    expect(takeHeadStart(25, 'cantado')).toBe(head)
    expect(takeHeadStart(25, 'cantado')).toBeNull()
    expect(el(head).inPage).toBe(true)
  })

  test.each([
    ['held with its metadata: loaded again, then played', 1, 1],
    ['still loading: played as it is', 0, 0],
  ])('Enter on an element %s', async (_, readyState, loads) => {
    const head = prepareHeadStart(25, 'cantado', async () => LOCAL, 0)
    await head.url
    el(head).readyState = readyState
    startHeadStart(head)
    expect(el(head)).toMatchObject({ loads, plays: 1, src: LOCAL })
  })

  test('Enter before the address is known plays it when it arrives', async () => {
    const found = answer()
    const head = prepareHeadStart(25, 'cantado', () => found.promise, 0)
    startHeadStart(head)
    expect(el(head).plays).toBe(0)
    found.resolve(LOCAL)
    await head.url
    expect(el(head).plays).toBe(1)
  })

  test('the same hymn and kind reuse the element while fresh, and not after', () => {
    const first = prepareHeadStart(25, 'cantado', () => LOCAL, 0)
    expect(prepareHeadStart(25, 'cantado', () => LOCAL, HEAD_START_FRESH_MS - 1)).toBe(first)
    const later = prepareHeadStart(25, 'cantado', () => LOCAL, HEAD_START_FRESH_MS)
    expect(later).not.toBe(first)
    expect(el(first).inPage).toBe(false)
  })

  test.each([
    ['another hymn', 30, 'cantado', undefined],
    ['another kind', 25, 'instrumental', undefined],
    ['another address', 25, 'cantado', 'https://audio.example/cantado/025.mp3'],
  ] as const)('a presenter of %s gets nothing and the element is stopped', (_, hymn, kind, address) => {
    const head = prepareHeadStart(25, 'cantado', () => LOCAL, 0)
    startHeadStart(head)
    expect(takeHeadStart(hymn, kind, address)).toBeNull()
    expect(el(head)).toMatchObject({ paused: true, src: '', inPage: false })
    expect(currentHeadStart()).toBeNull()
  })

  test('one that Enter did not start is not handed out', () => {
    prepareHeadStart(25, 'cantado', () => LOCAL, 0)
    expect(takeHeadStart(25, 'cantado')).toBeNull()
    expect(made[0]!.inPage).toBe(false)
  })
})

describe('letting go', () => {
  test('a new number stops the element before and gives back its object address', async () => {
    const blob = 'blob:http://localhost/1'
    const first = prepareHeadStart(2, 'cantado', async () => blob, 0)
    await first.url
    prepareHeadStart(25, 'cantado', () => LOCAL, 1)
    expect(el(first)).toMatchObject({ paused: true, src: '', inPage: false })
    expect(revoked).toEqual([blob])
  })

  test('an address that arrives after the head start was let go is thrown away', async () => {
    const found = answer()
    const head = prepareHeadStart(2, 'cantado', () => found.promise, 0)
    dropHeadStart(head)
    found.resolve('blob:http://localhost/2')
    expect(await head.url).toBeNull()
    expect(el(head).src).toBe('')
    expect(revoked).toEqual(['blob:http://localhost/2'])
  })

  test('a taken head start keeps the address that arrives later', async () => {
    const found = answer()
    const head = prepareHeadStart(25, 'cantado', () => found.promise, 0)
    startHeadStart(head)
    expect(takeHeadStart(25, 'cantado')).toBe(head)
    found.resolve(LOCAL)
    expect(await head.url).toBe(LOCAL)
    expect(el(head).plays).toBe(1)
  })

  test('a failed or empty lookup leaves a silent element with no address', async () => {
    for (const lookup of [() => Promise.reject(new Error('sin biblioteca')), async () => null, () => {
      throw new Error('x')
    }]) {
      const head = prepareHeadStart(25, 'cantado', lookup, 0)
      startHeadStart(head)
      expect(await head.url).toBeNull()
      expect(el(head).plays).toBe(0)
      dropHeadStart()
    }
  })

  test('a started head start no presenter took is stopped after a while', () => {
    vi.useFakeTimers()
    const head = prepareHeadStart(25, 'cantado', () => LOCAL, 0)
    startHeadStart(head)
    vi.advanceTimersByTime(HEAD_START_ADOPT_MS - 1)
    expect(el(head).paused).toBe(false)
    vi.advanceTimersByTime(1)
    expect(el(head)).toMatchObject({ paused: true, inPage: false })
  })
})
