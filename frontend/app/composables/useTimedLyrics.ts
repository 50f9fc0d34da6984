// The timed lyrics (SRT cues) a page shows with its hymn, from /srt/<key>.srt, for the
// presenter and the audience window alike. The key is the hymn's id as the address wrote
// it (the presenter's route id, so /online/007 asks for 007.srt, which does not exist, and
// spreads its words evenly). Loaded in the browser only, once per key; the cues of another
// key are never handed out, since they would light the wrong words.

import type { Hymn } from '~/utils/hymns'
import { parseSrt, type Cue } from '~/utils/player/parseSrt'

type LyricsSource = Pick<Hymn, 'id' | 'hasSrt'>

// Which key each handed-out list of cues was loaded under: the projection tells the
// audience window that key, so that it shows the cues the operator sees, whatever they are.
const keyOfCues = new WeakMap<Cue[], string>()

/** The key a list of cues from `useTimedLyrics` was loaded under; null for none (or any other list). */
export function timedLyricsKey(cues: Cue[] | null | undefined): string | null {
  return cues ? keyOfCues.get(toRaw(cues)) ?? null : null
}

/**
 * `key`: the id to request the file under; the hymn's own id when not given. An empty key
 * requests nothing. A key known before the hymn's record (the audience has it from the
 * operator's state) is asked for at once, beside the record, rather than one round trip
 * after it; its cues are handed out once the record says the hymn has timed lyrics.
 */
export function useTimedLyrics(hymn: () => LyricsSource | null | undefined, key?: () => string | null | undefined) {
  const loaded = shallowRef<{ key: string, cues: Cue[] } | null>(null)
  /** The file being fetched: asked again meanwhile (its record came), it is not fetched twice. */
  let asking: string | null = null
  const keyNow = () => {
    const h = hymn()
    if (!h) return undefined
    return key ? key() ?? '' : String(h.id)
  }
  /** The file to ask for now: the hymn's, or before its record the key alone. */
  const keyToLoad = () => (hymn() ? keyNow() : key?.() || undefined)
  /** Whether the hymn has timed lyrics; null while its record is still to come. */
  const withSrtNow = () => {
    const h = hymn()
    return h ? h.hasSrt === true : null
  }

  async function load(requested: string, withSrt: boolean | null) {
    if (withSrt === false || requested === '') {
      loaded.value = null
      return
    }
    if (loaded.value?.key === requested || asking === requested) return
    loaded.value = null
    asking = requested
    try {
      // The key comes from an address: as one path segment, never anything more.
      const text = await $fetch<string>(`/srt/${encodeURIComponent(requested)}.srt`, { responseType: 'text' })
      if (keyToLoad() === requested && typeof text === 'string' && text !== '') {
        const cues = parseSrt(text)
        keyOfCues.set(cues, requested)
        loaded.value = { key: requested, cues }
      }
    } catch {
      if (keyToLoad() === requested && withSrtNow() !== false) console.warn(`No SRT file for hymn ${requested}`)
    } finally {
      if (asking === requested) asking = null
    }
  }

  onMounted(() => {
    // Two sources compared one by one: the audience's state is replaced many times a
    // second, and only a change of the key itself (or of `hasSrt`) asks for a file.
    watch([keyToLoad, withSrtNow], ([requested, withSrt]) => {
      if (requested !== undefined) void load(requested, withSrt)
    }, { immediate: true })
  })

  return computed<Cue[] | undefined>(() => {
    const requested = keyNow()
    return requested !== undefined && withSrtNow() === true && loaded.value?.key === requested ? loaded.value.cues : undefined
  })
}
