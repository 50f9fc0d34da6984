import { describe, expect, test } from 'vitest'
import {
  COMPLETE_TRACK_COUNT, COMPLETE_TRACK_COUNT_TEXT, availableKinds, effectiveKind, isTrackKind, nextMode,
} from '~/utils/trackKinds'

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

describe('the kind a hymn plays in', () => {
  test.each([
    ['instrumental', false, 'instrumental'],
    ['acapella', true, 'acapella'],
    ['acapella', false, 'cantado'],
    ['Acapella', true, 'cantado'],
    ['karaoke', true, 'cantado'],
    [undefined, true, 'cantado'],
  ])('%j asked, hymn with acapella %s: %s', (requested, hasAcapella, kind) => {
    expect(effectiveKind(requested, { hasAcapella })).toBe(kind)
  })

  test('the presenter offers only the kinds the hymn has, in table order', () => {
    expect(availableKinds({ hasAcapella: false }).map((k) => k.kind)).toEqual(['cantado', 'instrumental'])
    expect(availableKinds({ hasAcapella: true }).map((k) => k.buttonLabel)).toEqual(['Cantado', 'Instr.', 'Acapella'])
  })
})

test('a complete library holds every hymn in every kind, written as the page shows it', () => {
  expect(COMPLETE_TRACK_COUNT).toBe(1839)
  expect(COMPLETE_TRACK_COUNT_TEXT).toBe('1,839')
})
