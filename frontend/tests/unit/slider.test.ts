// Keys, names and read-out values of the player's seek and volume bars.
import { describe, expect, test } from 'vitest'
import { PLAYER_BARS, sliderKeyValue } from '~/utils/player/slider'

const SEEK = { min: 0, max: 225, step: 5, pageStep: 30 }
const VOLUME = { min: 0, max: 1, step: 0.05, pageStep: 0.2 }

describe('sliderKeyValue', () => {
  test.each([
    ['ArrowRight', 83, SEEK, 88],
    ['ArrowUp', 83, SEEK, 88],
    ['ArrowLeft', 83, SEEK, 78],
    ['ArrowDown', 83, SEEK, 78],
    ['PageUp', 83, SEEK, 113],
    ['PageDown', 83, SEEK, 53],
    ['Home', 83, SEEK, 0],
    ['End', 83, SEEK, 225],
    // Clamped at both ends.
    ['ArrowRight', 223, SEEK, 225],
    ['PageDown', 12, SEEK, 0],
    // A value past the end (a duration that shrank) moves from the end.
    ['ArrowLeft', 300, SEEK, 220],
    ['ArrowLeft', Number.NaN, SEEK, 0],
    // No binary noise after steps of 0.05.
    ['ArrowUp', 0.8, VOLUME, 0.85],
    ['ArrowDown', 0.85, VOLUME, 0.8],
    ['PageUp', 0.9, VOLUME, 1],
    ['End', 0.3, VOLUME, 1],
  ])('%s from %d gives %d', (key, value, steps, expected) => {
    expect(sliderKeyValue(key, value, steps)).toBe(expected)
  })

  test.each(['Enter', ' ', 'a', 'Tab', 'Escape'])('%j is not a slider key', (key) => {
    expect(sliderKeyValue(key, 10, SEEK)).toBeNull()
  })

  test('a bar without a length (duration not yet known) ignores every key', () => {
    for (const key of ['ArrowRight', 'End', 'Home']) expect(sliderKeyValue(key, 0, { ...SEEK, max: 0 })).toBeNull()
  })
})

describe('the presenter\'s bars', () => {
  test.each([
    ['seek', 83, 225, 'Posición de reproducción', '01:23 de 03:45', 5, 30],
    ['seek', 0, 0, 'Posición de reproducción', '00:00 de 00:00', 5, 30],
    ['volume', 0.8, 1, 'Volumen', '80%', 0.05, 0.2],
    ['volume', 0, 1, 'Volumen', '0%', 0.05, 0.2],
  ] as const)('%s at %s of %s: "%s", read out "%s", steps %s and %s', (kind, value, max, label, text, step, pageStep) => {
    const bar = PLAYER_BARS[kind]
    expect(bar.label).toBe(label)
    expect(bar.valueText(value, max)).toBe(text)
    expect(bar.steps(max)).toEqual({ step, pageStep })
  })
})
