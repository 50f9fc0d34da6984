// The timed lyrics of the hymn a page shows: loaded once per hymn, never handed out for
// another hymn, absent when the hymn has none or its file cannot be read.
import { afterEach, describe, expect, test, vi } from 'vitest'
import { mountSuspended, registerEndpoint } from '@nuxt/test-utils/runtime'
import { setResponseStatus } from 'h3'
import { flushPromises } from '@vue/test-utils'
import { defineComponent, h, ref, type Ref } from 'vue'
import type { Cue } from '~/utils/parseSrt'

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

type Shown = { id: number, hasSrt: boolean } | null

async function page(start: Shown) {
  const hymn: Ref<Shown> = ref(start)
  let cues!: Ref<Cue[] | undefined>
  await mountSuspended(defineComponent({
    setup() {
      cues = useTimedLyrics(() => hymn.value)
      return () => h('div')
    },
  }))
  await flushPromises()
  return { hymn, cues: () => cues.value?.map((c) => c.text) }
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
})
