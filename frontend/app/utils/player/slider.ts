// Keyboard control of the player's bars (seek and volume), as for any slider: the arrows
// move by a small step, the Page keys by a large one, Home and End go to the ends; and
// what each of the two bars is called and reads out.

import { formatPlayerTime } from './lyricSync'

export interface SliderSteps {
  min: number
  max: number
  /** Arrow keys. */
  step: number
  /** Page Up and Page Down. */
  pageStep: number
}

/** The value a key moves the bar to, or null when the key is not one of the bar's. */
export function sliderKeyValue(key: string, value: number, { min, max, step, pageStep }: SliderSteps): number | null {
  if (!(max > min)) return null
  const from = Number.isFinite(value) ? Math.min(max, Math.max(min, value)) : min
  let to: number
  switch (key) {
    case 'ArrowRight':
    case 'ArrowUp':
      to = from + step
      break
    case 'ArrowLeft':
    case 'ArrowDown':
      to = from - step
      break
    case 'PageUp':
      to = from + pageStep
      break
    case 'PageDown':
      to = from - pageStep
      break
    case 'Home':
      return min
    case 'End':
      return max
    default:
      return null
  }
  // Rounded so that repeated steps (0.8 + 0.05...) do not gather binary noise.
  return Math.round(Math.min(max, Math.max(min, to)) * 1e6) / 1e6
}

export type PlayerBarKind = 'seek' | 'volume'

export interface PlayerBar {
  /** Accessible name. */
  label: string
  /** The value as read out: the times or the percentage shown beside the bar. */
  valueText(value: number, max: number): string
  /** Arrow-key and Page-key steps for a bar that ends at `max`. */
  steps(max: number): { step: number, pageStep: number }
}

/** The presenter's two bars: seek (5 s per arrow, 30 s per Page key) and volume (5 % and 20 %). */
export const PLAYER_BARS: Record<PlayerBarKind, PlayerBar> = {
  seek: {
    label: 'Posición de reproducción',
    valueText: (value, max) => `${formatPlayerTime(value)} de ${formatPlayerTime(max)}`,
    steps: () => ({ step: 5, pageStep: 30 }),
  },
  volume: {
    label: 'Volumen',
    valueText: (value, max) => `${Math.round((value / (max || 1)) * 100)}%`,
    steps: (max) => ({ step: max / 20, pageStep: max / 5 }),
  },
}
