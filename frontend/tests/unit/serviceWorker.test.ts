// The service worker's handling of the player's retries: the request goes past every
// cache, and a good answer is stored under the address without `retry`.
import { describe, expect, test } from 'vitest'
// @ts-expect-error plain ES module
import { retryPastCaches } from '../../scripts/build-sw.mjs'

const BASE = 'https://audio.example/cantado/Santo%20santo.mp3'

describe('retries of a recording', () => {
  test.each([
    [`${BASE}?retry=1`, BASE],
    [`${BASE}?retry=12`, BASE],
    [`${BASE}?v=2&retry=3`, `${BASE}?v=2`],
    [`${BASE}?retry=3&name=a%20b+c`, `${BASE}?name=a%20b+c`],
    [`${BASE}?a=1&retry=2&b=2`, `${BASE}?a=1&b=2`],
  ])('%s is stored as %s', async (requested, stored) => {
    const key = await retryPastCaches.cacheKeyWillBeUsed({ request: new Request(requested), mode: 'write' })
    expect(new Request(key).url).toBe(stored)
  })

  test.each([BASE, `${BASE}?retries=1`, `${BASE}?v=retry`])('%s keeps its own key', async (url) => {
    const request = new Request(url)
    expect(await retryPastCaches.cacheKeyWillBeUsed({ request, mode: 'write' })).toBe(request)
  })

  test('a retry is never answered from the plain address\'s entry', async () => {
    const request = new Request(`${BASE}?retry=1`)
    expect(await retryPastCaches.cacheKeyWillBeUsed({ request, mode: 'read' })).toBe(request)
  })

  test('a retry goes past the browser\'s cache; a first request is left alone', async () => {
    const retried = await retryPastCaches.requestWillFetch({ request: new Request(`${BASE}?retry=2`, { headers: { Accept: 'audio/*' } }) })
    expect(retried.cache).toBe('reload')
    expect(retried.url).toBe(`${BASE}?retry=2`)
    expect(retried.headers.get('accept')).toBe('audio/*')
    const first = new Request(BASE)
    expect(await retryPastCaches.requestWillFetch({ request: first })).toBe(first)
  })
})
