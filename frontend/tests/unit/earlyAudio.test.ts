// The hymn page's head script, run against a stand-in window: which recording it starts
// (the one the player will choose) and when it starts none.
import { runInNewContext } from 'node:vm'
import { describe, expect, test } from 'vitest'
import { earlyAudioScript } from '~/utils/player/earlyAudio'
import { DEFAULT_AUDIO_BASE } from '~/utils/site/config'
import type { TrackKind } from '~/utils/trackKinds'

interface Page {
  stored?: Record<string, string>
  storageThrows?: boolean
  desktop?: boolean
  standalone?: boolean
  /** The tab's session storage (the program's app window keeps its token there). */
  session?: Record<string, string>
  hash?: string
}

function run(script: string, { stored = {}, storageThrows = false, desktop = false, standalone = false, session = {}, hash = '' }: Page = {}) {
  const appended: { src: string, played: boolean }[] = []
  const window: Record<string, unknown> = {
    localStorage: {
      getItem(key: string) {
        if (storageThrows) throw new Error('SecurityError')
        return stored[key] ?? null
      },
    },
    sessionStorage: { getItem: (key: string) => session[key] ?? null },
    location: { hash },
    matchMedia: (q: string) => ({ matches: standalone && q === '(display-mode: standalone)' }),
    navigator: {},
  }
  if (desktop) window.__DESKTOP_BRIDGE__ = {}
  const document = {
    createElement() {
      const el = { src: '', played: false, setAttribute() {}, play() { el.played = true; return Promise.resolve() } }
      return el
    },
    head: { appendChild: (el: { src: string, played: boolean }) => appended.push(el) },
  }
  runInNewContext(script, { window, document })
  return { appended, handedOver: window.__cantorioEarlyAudio }
}

const ALL: TrackKind[] = ['cantado', 'instrumental', 'acapella']
const source = { audioBase: 'https://audio.example', kinds: ALL, fileName: '538 Cristo.mp3' }

describe('the recording the head script starts', () => {
  test.each([
    ['nothing stored: the default kind', source, {}, 'https://audio.example/cantado/538%20Cristo.mp3'],
    ['the stored mode', source, { 'cantorio-modo': 'instrumental' }, 'https://audio.example/instrumental/538%20Cristo.mp3'],
    ['a stored mode the hymn lacks', { ...source, kinds: ['cantado', 'instrumental'] as TrackKind[] }, { 'cantorio-modo': 'acapella' }, 'https://audio.example/cantado/538%20Cristo.mp3'],
    ['a stored word that is no kind', source, { 'cantorio-modo': 'Cantado ' }, 'https://audio.example/cantado/538%20Cristo.mp3'],
    ['no configured base: the built-in one', { ...source, audioBase: '  ' }, {}, `${DEFAULT_AUDIO_BASE}/cantado/538%20Cristo.mp3`],
    ['in an installed app\'s window (its library is off until turned on)', source, {}, 'https://audio.example/cantado/538%20Cristo.mp3', { standalone: true }],
    ['a base with trailing slashes', { ...source, audioBase: 'https://audio.example/pistas//' }, {}, 'https://audio.example/pistas/cantado/538%20Cristo.mp3'],
    ['a file name with characters to encode', { ...source, fileName: '001 ¿Qué</script>?.mp3' }, {}, `https://audio.example/cantado/${encodeURIComponent('001 ¿Qué</script>?.mp3')}`],
  ])('%s', (_label, src, stored, expected, page = {}) => {
    const { appended, handedOver } = run(earlyAudioScript(src), { stored, ...page })
    expect(appended).toHaveLength(1)
    expect(appended[0]).toMatchObject({ src: expected, played: true })
    expect(handedOver).toBe(appended[0])
  })

  test.each([
    ['inside the desktop program', { desktop: true }],
    ['with the browser\'s library on', { stored: { 'cantorio-biblioteca': 'activada' } }],
    ['when storage cannot be read', { storageThrows: true }],
    ['in the program\'s app window, opened with its token', { hash: `#token=${'a'.repeat(64)}` }],
    ['in the program\'s app window, reloaded', { session: { 'cantorio-ventana': 'a'.repeat(64) } }],
  ])('none %s', (_label, page) => {
    const { appended, handedOver } = run(earlyAudioScript(source), page)
    expect(appended).toEqual([])
    expect(handedOver).toBeUndefined()
  })

  test('the script never closes its own element', () => {
    expect(earlyAudioScript({ ...source, audioBase: 'https://a/</script><script>x()', fileName: '</script>.mp3' })).not.toMatch(/<\//)
  })
})
