// The timed lyrics (SRT cues) of the hymn a page shows, from /srt/<id>.srt, for the
// presenter and the audience window alike. Loaded in the browser only, once per hymn; the
// cues of another hymn are never handed out, since they would light the wrong words.

import type { Hymn } from '~/utils/hymns'
import { parseSrt, type Cue } from '~/utils/parseSrt'

type LyricsSource = Pick<Hymn, 'id' | 'hasSrt'>

export function useTimedLyrics(hymn: () => LyricsSource | null | undefined) {
  const loaded = shallowRef<{ id: number, cues: Cue[] } | null>(null)

  async function load(id: number, withSrt: boolean) {
    if (!withSrt) {
      loaded.value = null
      return
    }
    if (loaded.value?.id === id) return
    loaded.value = null
    try {
      const text = await $fetch<string>(`/srt/${id}.srt`, { responseType: 'text' })
      if (hymn()?.id === id && typeof text === 'string' && text !== '') loaded.value = { id, cues: parseSrt(text) }
    } catch {
      if (hymn()?.id === id) console.warn(`No SRT file for hymn ${id}`)
    }
  }

  onMounted(() => {
    watch(() => [hymn()?.id, hymn()?.hasSrt === true] as const, ([id, withSrt]) => {
      if (id !== undefined) void load(id, withSrt)
    }, { immediate: true })
  })

  return computed<Cue[] | undefined>(() => {
    const h = hymn()
    return h && loaded.value?.id === h.id ? loaded.value.cues : undefined
  })
}
