// The hymns played last (page state `recent-hymns`), kept in local storage under
// `cantorio_recent_hymns_v1`. Storage that fails leaves the list working in memory.

import { RECENT_STORAGE_KEY, addRecentEntry, parseRecentList, type RecentEntry } from '~/utils/finder/recent'
import { readStorage, writeStorage } from '~/utils/storage'

export function useRecentHymns() {
  const recent = useState<RecentEntry[]>('recent-hymns', () => [])

  if (import.meta.client && recent.value.length === 0) {
    const loaded = parseRecentList(readStorage(RECENT_STORAGE_KEY))
    if (loaded.length) recent.value = loaded
  }

  const store = () => writeStorage(RECENT_STORAGE_KEY, JSON.stringify(recent.value))

  function add(hymn: { id: unknown, number: unknown, title: unknown } | null | undefined) {
    if (!hymn) return
    const next = addRecentEntry(recent.value, hymn, Date.now())
    if (!next) return
    recent.value = next
    store()
  }

  function clear() {
    recent.value = []
    store()
  }

  return { recent, add, clear }
}
