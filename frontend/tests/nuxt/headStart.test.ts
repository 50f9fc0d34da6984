// The finder's head start in the desktop shell (a stand-in bridge): a track that the quiet
// look-up made while the number was typed could not find is reported when Enter takes that
// look-up, once, with the same warning as a presenter that looked the track up itself.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import type { Hymn } from '~/utils/hymns'
import { dropHeadStart } from '~/utils/player/headStart'

const HYMN = { id: 25, number: 25, title: 'Santo', mp3Filename: '025 - Santo.mp3', hasAcapella: true, verses: [], sequence: [], hasSrt: true } as unknown as Hymn
const MISSING = 'Archivo no encontrado: /biblioteca/cantado/025 - Santo.mp3'
const WARNING = ['[useHymns] No se pudo leer pista local (cantado/025 - Santo.mp3):', MISSING]

function shell(track: 'missing' | 'present') {
  const calls: string[] = []
  const shellWindow = window as { __DESKTOP_BRIDGE__?: unknown }
  shellWindow.__DESKTOP_BRIDGE__ = {
    async invoke(cmd: string) {
      calls.push(cmd)
      if (cmd === 'get_audio_status') return { ready: false, totalCount: 3, foundDownloadZip: null }
      if (cmd === 'hymn_audio_url') {
        if (track === 'missing') throw MISSING
        return 'http://127.0.0.1:4000/t/cantado/025%20-%20Santo.mp3'
      }
      throw `unknown ${cmd}`
    },
    async listen() { return async () => {} },
    async open() { return null },
  }
  return calls
}

beforeEach(() => {
  clearNuxtState(['audio-pack-status', 'audio-pack-error', 'hymn-mode', 'hymn-mode-restored'])
  localStorage.clear()
})
afterEach(() => {
  dropHeadStart()
  vi.useRealTimers()
  vi.restoreAllMocks()
  delete (window as { __DESKTOP_BRIDGE__?: unknown }).__DESKTOP_BRIDGE__
})

const libraryWarnings = (warn: { mock: { calls: unknown[][] } }) => warn.mock.calls.filter((c) => String(c[0]).startsWith('[useHymns]'))

describe('head start: the local-read warning', () => {
  test.each([
    ['typed first (the quiet look-up is taken over)', true, 'missing', 1],
    ['Enter at once (its own look-up)', false, 'missing', 1],
    ['typed first, the track is there', true, 'present', 0],
  ] as const)('%s: %i warning(s) on Enter', async (_, typedFirst, track, expected) => {
    const calls = shell(track)
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const headStart = useHeadStart()
    if (typedFirst) {
      headStart.expect(HYMN)
      await vi.waitFor(() => expect(calls.filter((c) => c === 'hymn_audio_url')).toHaveLength(1))
      await flushPromises()
      // While typing, a missing track is no news.
      expect(libraryWarnings(warn)).toEqual([])
    }
    await headStart.start(HYMN)
    await flushPromises()
    // One look-up in all: Enter took the one made while typing.
    expect(calls.filter((c) => c === 'hymn_audio_url')).toHaveLength(1)
    expect(libraryWarnings(warn)).toEqual(expected ? [WARNING] : [])

    // A second Enter on the same head start says nothing more.
    await headStart.start(HYMN)
    await flushPromises()
    expect(libraryWarnings(warn)).toHaveLength(expected)
  })

  test('a quiet look-up that Enter never takes stays quiet', async () => {
    const calls = shell('missing')
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const headStart = useHeadStart()
    headStart.expect(HYMN)
    await vi.waitFor(() => expect(calls).toContain('hymn_audio_url'))
    await flushPromises()
    headStart.release()
    await flushPromises()
    expect(libraryWarnings(warn)).toEqual([])
  })
})
