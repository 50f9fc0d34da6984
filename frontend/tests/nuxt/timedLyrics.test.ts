// The timed lyrics of the hymn a page shows: loaded once per key (the hymn's id, or the
// route id as written), never handed out for another key, absent when the hymn has none or
// its file cannot be read; the key a list was loaded under is known for the projection.
import { afterEach, describe, expect, test, vi } from 'vitest'
import { mountSuspended, registerEndpoint } from '@nuxt/test-utils/runtime'
import { setResponseStatus } from 'h3'
import { flushPromises } from '@vue/test-utils'
import { defineComponent, h, ref, type Ref } from 'vue'
import type { Cue } from '~/utils/player/parseSrt'
import { timedLyricsKey } from '~/composables/useTimedLyrics'

const srt = (word: string) => `1\n00:00:01,000 --> 00:00:02,000\n${word}\n`
const requested: string[] = []
// Hymn 2's file arrives late, so that a page that has moved on meanwhile can be checked.
let release2: () => void = () => {}
registerEndpoint('/srt/1.srt', () => { requested.push('1'); return srt('Uno') })
registerEndpoint('/srt/2.srt', async () => {
  requested.push('2')
  await new Promise<void>((ok) => { release2 = ok })
  return srt('Dos')
})
registerEndpoint('/srt/3.srt', (event) => { requested.push('3'); setResponseStatus(event, 404); return 'no' })
// What a static host answers for a route id with leading zeros: no such file.
registerEndpoint('/srt/007.srt', (event) => { requested.push('007'); setResponseStatus(event, 404); return 'no' })
registerEndpoint('/srt/7.srt', () => { requested.push('7'); return srt('Siete') })

type Shown = { id: number, hasSrt: boolean } | null

async function page(start: Shown, startKey?: string) {
  const hymn: Ref<Shown> = ref(start)
  const key = ref(startKey)
  let cues!: Ref<Cue[] | undefined>
  await mountSuspended(defineComponent({
    setup() {
      cues = useTimedLyrics(() => hymn.value, startKey === undefined ? undefined : () => key.value)
      return () => h('div')
    },
  }))
  await flushPromises()
  return { hymn, key, list: () => cues.value, cues: () => cues.value?.map((c) => c.text) }
}

afterEach(() => {
  requested.length = 0
  vi.restoreAllMocks()
})

describe('timed lyrics', () => {
  test('the hymn\'s cues, fetched once however often the page looks again', async () => {
    const { hymn, cues } = await page({ id: 1, hasSrt: true })
    expect(cues()).toEqual(['Uno'])
    hymn.value = { id: 1, hasSrt: true }
    await flushPromises()
    expect(requested).toEqual(['1'])
  })

  test('a late answer for a hymn the page has left is dropped; the cues of the new hymn show', async () => {
    const { hymn, cues } = await page({ id: 2, hasSrt: true })
    await vi.waitFor(() => expect(requested).toContain('2'))
    hymn.value = { id: 1, hasSrt: true }
    await vi.waitFor(() => expect(cues()).toEqual(['Uno']))
    release2()
    await new Promise((ok) => setTimeout(ok, 50))
    await flushPromises()
    expect(cues()).toEqual(['Uno'])
  })

  test.each([
    [{ id: 1, hasSrt: false }, []],
    [{ id: 3, hasSrt: true }, ['3']],
    [null, []],
  ])('%j has none (requests: %j)', async (shown, requests) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { cues } = await page(shown)
    expect(cues()).toBeUndefined()
    expect(requested).toEqual(requests)
    expect(warn.mock.calls.length).toBe(requests.length)
  })

  test('under the route id as written: 007 asks for 007.srt, finds none and has no cues; 7 has its own', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { key, cues, list } = await page({ id: 7, hasSrt: true }, '007')
    expect(requested).toEqual(['007'])
    expect(cues()).toBeUndefined()
    expect(warn.mock.calls).toEqual([['No SRT file for hymn 007']])
    expect(timedLyricsKey(list())).toBeNull()

    key.value = '7'
    await vi.waitFor(() => expect(cues()).toEqual(['Siete']))
    expect(requested).toEqual(['007', '7'])
    expect(timedLyricsKey(list())).toBe('7')
    // An empty key (an audience whose operator has no cues) asks for nothing and has none.
    key.value = ''
    await flushPromises()
    expect(cues()).toBeUndefined()
    expect(requested).toEqual(['007', '7'])
  })
})
