// The recordings each hymn comes in (sung, instrumental, unaccompanied) and everything the
// page says or decides about them: labels, icons, which hymns have each, the stored
// listening mode, and the size of a complete library. Adding a kind means one row here
// (plus its recordings); the status record, the mode buttons and menu, the storage rules
// and the track counts follow from it.

export type TrackKind = 'cantado' | 'instrumental' | 'acapella'

export interface TrackKindInfo {
  kind: TrackKind
  /** The finder's mode menu and the result badge. */
  label: string
  /** The presenter's mode button. */
  buttonLabel: string
  tooltip: string
  icon: string
  /**
   * The hymn record's flag telling whether the hymn has this recording; none means every
   * hymn has it. Kinds with a flag are also the ones a result card announces.
   */
  availability?: 'hasAcapella'
}

/** Track kinds, always in this order; the first is the default. */
export const TRACK_KIND_TABLE: readonly TrackKindInfo[] = [
  { kind: 'cantado', label: 'Cantado', buttonLabel: 'Cantado', tooltip: 'Pista cantada', icon: 'i-lucide-music' },
  { kind: 'instrumental', label: 'Instrumental', buttonLabel: 'Instr.', tooltip: 'Pista instrumental', icon: 'i-lucide-audio-lines' },
  { kind: 'acapella', label: 'Acapella', buttonLabel: 'Acapella', tooltip: 'Pista acapella (solo voz)', icon: 'i-lucide-mic-vocal', availability: 'hasAcapella' },
]

export const TRACK_KINDS: readonly TrackKind[] = TRACK_KIND_TABLE.map((k) => k.kind)
export const DEFAULT_TRACK_KIND: TrackKind = TRACK_KINDS[0]!

/** Hymns in the catalogue, each recorded once per kind in a complete library. */
export const HYMN_COUNT = 613
export const COMPLETE_TRACK_COUNT = HYMN_COUNT * TRACK_KINDS.length
/** As the page writes it ("1,839"). */
export const COMPLETE_TRACK_COUNT_TEXT = COMPLETE_TRACK_COUNT.toLocaleString('en-US')

/** A value per kind, in table order. */
export function perTrackKind<T>(value: (kind: TrackKind) => T): Record<TrackKind, T> {
  return Object.fromEntries(TRACK_KINDS.map((k) => [k, value(k)])) as Record<TrackKind, T>
}

export type KindFlags = Partial<Record<NonNullable<TrackKindInfo['availability']>, boolean>>

/** Whether a hymn has a recording of `kind` (an unknown kind: no). */
export function kindAvailable(kind: TrackKind, hymn: KindFlags): boolean {
  const info = TRACK_KIND_TABLE.find((k) => k.kind === kind)
  if (!info) return false
  return !info.availability || hymn[info.availability] === true
}

/** The table rows of the kinds a hymn has. */
export function availableKinds(hymn: KindFlags): TrackKindInfo[] {
  return TRACK_KIND_TABLE.filter((k) => kindAvailable(k.kind, hymn))
}

/** The kind a hymn plays in when `requested` is asked for: the default for a word that is no kind or a kind the hymn lacks. */
export function effectiveKind(requested: unknown, hymn: KindFlags): TrackKind {
  return isTrackKind(requested) && kindAvailable(requested, hymn) ? requested : DEFAULT_TRACK_KIND
}

/** Where the listening mode is remembered (local storage). */
export const MODE_STORAGE_KEY = 'cantorio-modo'

/** Only the exact words are valid: no other capitals, no surrounding blanks. */
export function isTrackKind(value: unknown): value is TrackKind {
  return typeof value === 'string' && (TRACK_KINDS as readonly string[]).includes(value)
}

/**
 * The mode after `current` in the table's cycle (cantado → instrumental → acapella), or
 * only the kinds every hymn has when `withAcapella` is false; a mode outside the cycle
 * moves to the first.
 */
export function nextMode(current: TrackKind, withAcapella = true): TrackKind {
  const cycle = TRACK_KIND_TABLE.filter((k) => withAcapella || !k.availability).map((k) => k.kind)
  const at = cycle.indexOf(current)
  return at < 0 ? cycle[0]! : cycle[(at + 1) % cycle.length]!
}
