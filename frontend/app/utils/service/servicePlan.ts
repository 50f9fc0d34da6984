// The stanza plan of a hymn in a service: which entries of its sequence are sung when only
// some stanzas are chosen, which stretches of its recording play and where the player jumps
// between them; and the whole service as one list of screens, each hymn's title screen
// first. Pure, so the presenter, its tests and the benchmark share one reading.

import type { Hymn, SequenceEntry } from '../hymns'

type PlannedHymn = Pick<Hymn, 'sequence' | 'verses'>

/** A stretch of the recording that plays, in seconds; `end` null: to the recording's end. */
export interface PlannedRun {
  start: number
  end: number | null
}

/** Where the player goes when a run ends: from its end to the start of the next run. */
export interface PlannedJump {
  from: number
  to: number
}

export interface StanzaPlan {
  /** Positions in the hymn's sequence of the entries that are sung, ascending. */
  kept: number[]
  /** The stretches that play, in order; the first starts at 0 (the introduction). */
  runs: PlannedRun[]
  jumps: PlannedJump[]
  /** Where the hymn ends: the end of its last run (null: the recording's own end). */
  end: number | null
}

/** The numbered stanzas a hymn has (the refrain, numbered 0, is not one), ascending. */
export function stanzaNumbers(hymn: Pick<Hymn, 'verses'>): number[] {
  const numbers = new Set((hymn.verses ?? []).map((v) => v.number).filter((n) => n > 0))
  return [...numbers].sort((a, b) => a - b)
}

/**
 * The stanza each sequence entry is sung with: a stanza's own number for its screens; for a
 * refrain, the stanza before it (0 for a refrain that opens the hymn, sung with any choice).
 */
function ownerOfEntries(hymn: PlannedHymn): number[] {
  const numberOf = new Map((hymn.verses ?? []).map((v) => [v.id, v.number]))
  let owner = 0
  return hymn.sequence.map((entry) => {
    const n = numberOf.get(entry.verseId) ?? 0
    if (n > 0) owner = n
    return owner
  })
}

/**
 * The plan of `hymn` singing `stanzas` (null: all of it). A hymn of the refrain alone or of
 * one stanza is sung whole, and so is a choice that names none of the hymn's stanzas.
 */
export function stanzaPlan(hymn: PlannedHymn, stanzas: readonly number[] | null): StanzaPlan {
  const sequence: SequenceEntry[] = Array.isArray(hymn.sequence) ? hymn.sequence : []
  const own = stanzaNumbers(hymn)
  const chosen = new Set((stanzas ?? []).filter((n) => own.includes(n)))
  const whole = own.length < 2 || chosen.size === 0 || chosen.size === own.length
  const owners = ownerOfEntries({ ...hymn, sequence })
  const sung = sequence.map((_, i) => whole || owners[i] === 0 || chosen.has(owners[i]!))

  const kept: number[] = []
  const runs: PlannedRun[] = []
  // The introduction always plays: it gives the tune and the pace before the first screen.
  let open: PlannedRun | null = { start: 0, end: null }
  sequence.forEach((entry, i) => {
    if (sung[i]) {
      kept.push(i)
      if (!open) open = { start: entry.timestamp, end: null }
    } else if (open) {
      open.end = entry.timestamp
      runs.push(open)
      open = null
    }
  })
  if (open) runs.push(open)

  const jumps: PlannedJump[] = []
  for (let i = 1; i < runs.length; i++) jumps.push({ from: runs[i - 1]!.end!, to: runs[i]!.start })
  return { kept, runs, jumps, end: runs[runs.length - 1]!.end }
}

/** How close before a run's start a time still counts as inside it: a seek may land a hair early. */
const LANDING_SLACK_S = 0.05

/**
 * What the player does at recording time `t`: null to go on playing (inside a run); the
 * start of the next run once a run's end is reached; 'end' past the last run.
 */
export function planStep(plan: StanzaPlan, t: number): number | 'end' | null {
  for (const run of plan.runs) {
    if (t < run.start - LANDING_SLACK_S) return run.start
    if (run.end === null || t < run.end) return null
  }
  return 'end'
}

/** The next time after `t` at which the player must act (a run's end: a jump, or the hymn's end), or null. */
export function nextEdge(plan: StanzaPlan, t: number): number | null {
  for (const run of plan.runs) if (run.end !== null && run.end > t) return run.end
  return null
}

/**
 * The time the words are shown at for recording time `t`: `t` itself inside a run; in a
 * skipped stretch (before the jump lands) a moment before the end of the run just played,
 * so its last screen stays and no word of a skipped stanza is ever lit.
 */
export function planShownTime(plan: StanzaPlan, t: number): number {
  let before: PlannedRun | null = null
  for (const run of plan.runs) {
    if (t < run.start - LANDING_SLACK_S) break
    if (run.end === null || t < run.end) return t
    before = run
  }
  return before?.end != null ? Math.max(before.start, before.end - 0.001) : t
}

/** One screen of a service: a hymn's title screen, or one of its sung entries. */
export type ServiceScreen =
  | { item: number, kind: 'title' }
  | { item: number, kind: 'entry', entry: number, start: number }

/**
 * The service as one list of screens: for each hymn (null: a hymn the catalogue lacks,
 * left out) its title screen, then the screens of its plan in sung order.
 */
export function serviceScreens(plans: readonly ({ hymn: PlannedHymn, plan: StanzaPlan } | null)[]): ServiceScreen[] {
  const screens: ServiceScreen[] = []
  plans.forEach((p, item) => {
    if (!p) return
    screens.push({ item, kind: 'title' })
    for (const entry of p.plan.kept) screens.push({ item, kind: 'entry', entry, start: p.hymn.sequence[entry]!.timestamp })
  })
  return screens
}
