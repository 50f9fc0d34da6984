// The listening mode: one choice for the whole application (page state `hymn-mode`),
// restored once per page load from local storage (`cantorio-modo`) and written back on
// every change. Storage that fails leaves the mode working in memory.

import { DEFAULT_TRACK_KIND, MODE_STORAGE_KEY, isTrackKind, nextMode, type TrackKind } from '~/utils/trackKinds'
import { readStorage, writeStorage } from '~/utils/storage'

export function useHymnMode() {
  const state = useState<TrackKind>('hymn-mode', () => DEFAULT_TRACK_KIND)
  const restored = useState<boolean>('hymn-mode-restored', () => false)

  if (import.meta.client && !restored.value) {
    restored.value = true
    const stored = readStorage(MODE_STORAGE_KEY)
    if (isTrackKind(stored)) state.value = stored
  }

  function setMode(m: TrackKind) {
    state.value = m
    writeStorage(MODE_STORAGE_KEY, m)
  }

  function toggle(withAcapella = true) {
    setMode(nextMode(state.value, withAcapella))
  }

  return {
    mode: readonly(state),
    isCantado: computed(() => state.value === 'cantado'),
    isInstrumental: computed(() => state.value === 'instrumental'),
    isAcapella: computed(() => state.value === 'acapella'),
    setMode,
    toggle,
  }
}
