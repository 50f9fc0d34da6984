// Keyboard control of the player's bars (seek and volume), as for any slider: the arrows
// move by a small step, the Page keys by a large one, Home and End go to the ends.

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
