import { describe, expect, test } from 'vitest'
import { isTrackKind, nextMode } from '~/utils/hymnMode'

describe('cycling', () => {
  test.each([
    ['cantado', true, 'instrumental'],
    ['instrumental', true, 'acapella'],
    ['acapella', true, 'cantado'],
    ['cantado', false, 'instrumental'],
    ['instrumental', false, 'cantado'],
    ['acapella', false, 'cantado'],
  ] as const)('%s (with acapella: %s) -> %s', (from, withAcapella, to) => {
    expect(nextMode(from, withAcapella)).toBe(to)
  })

  test('acapella is in the cycle unless left out', () => {
    expect(nextMode('instrumental')).toBe('acapella')
  })
})

test.each([
  ['cantado', true], ['instrumental', true], ['acapella', true],
  ['Instrumental', false], [' cantado', false], ['cantado ', false], ['', false], [null, false], ['acappella', false],
])('stored value %j is valid: %s', (value, valid) => {
  expect(isTrackKind(value)).toBe(valid)
})
