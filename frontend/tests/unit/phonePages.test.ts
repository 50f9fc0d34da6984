// Where the phone pages stand: which addresses are the program's own (the pages may be
// indexed there, nowhere else), and the address of one hymn's record.
import { describe, expect, test } from 'vitest'
import { hymnRecordPath } from '~/utils/hymns'
import { servedByProgram } from '~/utils/share/phonePages'

describe('served by the program', () => {
  test.each([
    ['http://192.168.1.20:47614/sala', true],
    ['http://10.0.0.7:47614/escenario', true],
    ['http://127.0.0.1:47614/sala', true],
    ['http://localhost:47614/control', true],
    ['https://cantorio.vantroska.com/sala', false],
    ['http://cantorio.vantroska.com/sala', false],
    ['https://192.168.1.20/sala', false],
    ['http://[::1]:47614/sala', false],
    ['http://1.2.3.4.example.org/sala', false],
  ])('%s: %s', (address, expected) => {
    expect(servedByProgram(new URL(address))).toBe(expected)
  })
})

describe('a hymn\'s own record', () => {
  test.each([
    [97, '/data/himnos/97.json'],
    [613, '/data/himnos/613.json'],
    [null, null],
    [0, null],
    [-3, null],
    [2.5, null],
    ['97', null],
    [Number.NaN, null],
  ])('%s -> %s', (id, expected) => {
    expect(hymnRecordPath(id)).toBe(expected)
  })
})
