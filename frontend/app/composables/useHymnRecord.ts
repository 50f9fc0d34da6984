// One hymn's record, loaded on its own (/data/himnos/<id>.json) for a page that shows one
// hymn at a time and never needs the catalogue: a phone following the projector. Each
// record is loaded once per page and kept, so going back to a hymn costs nothing; a failed
// load is tried again a few times while that hymn is still wanted.

import type { Hymn } from '~/utils/hymns'
import { hymnRecordPath } from '~/utils/hymns'

/** Waits before the next attempt at a record that did not load; none after the last. */
const RETRY_MS = [1000, 3000, 10_000]

/** Whether a body is the record of hymn `id` (and not, say, an error page or another hymn). */
function isRecordOf(body: unknown, id: number): body is Hymn {
  const r = body as Partial<Hymn> | null
  return !!r && typeof r === 'object' && r.id === id && typeof r.number === 'number' && Array.isArray(r.verses) && Array.isArray(r.sequence)
}

/** The record of the hymn `id()` names; null while it loads, for no hymn, or when it cannot be had. */
export function useHymnRecord(id: () => number | null) {
  const baseURL = useRuntimeConfig().app.baseURL
  const records = shallowReactive(new Map<number, Hymn>())
  let loading: number | null = null
  let retry: ReturnType<typeof setTimeout> | undefined

  async function load(wanted: number, attempt = 0) {
    const path = hymnRecordPath(wanted)
    if (!path || records.has(wanted) || loading === wanted) return
    loading = wanted
    clearTimeout(retry)
    try {
      const body = await $fetch<unknown>(path, { baseURL })
      if (!isRecordOf(body, wanted)) throw new Error('no record of this hymn')
      records.set(wanted, body)
    } catch (err) {
      console.warn(`[useHymnRecord] No se pudo cargar el himno ${wanted}:`, err)
      const wait = RETRY_MS[attempt]
      if (wait !== undefined) {
        retry = setTimeout(() => {
          if (id() === wanted) void load(wanted, attempt + 1)
        }, wait)
      }
    } finally {
      if (loading === wanted) loading = null
    }
  }

  onMounted(() => {
    watch(id, (wanted) => {
      if (wanted !== null) void load(wanted)
    }, { immediate: true })
  })
  onBeforeUnmount(() => clearTimeout(retry))

  return computed<Hymn | null>(() => {
    const wanted = id()
    return wanted === null ? null : records.get(wanted) ?? null
  })
}
