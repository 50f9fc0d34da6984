import { describe, expect, test } from 'vitest'
import { parseSrt, parseSrtTime } from '~/utils/player/parseSrt'

const CUES = [
  { id: 1, times: { start: 14.257, end: 14.8 }, text: '¡Oh' },
  { id: 2, times: { start: 14.8, end: 15.35 }, text: 'Señor,' },
]
const crlf = '1\r\n00:00:14,257 --> 00:00:14,800\r\n¡Oh\r\n\r\n2\r\n00:00:14,800 --> 00:00:15,350\r\nSeñor,\r\n'

describe('parseSrt', () => {
  test.each([
    ['CR LF', crlf],
    ['LF', crlf.replace(/\r\n/g, '\n')],
    ['byte-order mark', '\uFEFF' + crlf],
    ['final empty line', crlf + '\r\n'],
    ['byte-order mark, LF and blank lines', '\uFEFF\n\n' + crlf.replace(/\r\n/g, '\n') + '\n\n'],
  ])('%s gives the same cues', (_, text) => {
    expect(parseSrt(text)).toEqual(CUES)
  })

  test('a full stop before the milliseconds keeps the whole seconds only', () => {
    expect(parseSrt('1\n00:01:23.456 --> 00:01:24,000\nsol')[0]!.times).toEqual({ start: 83, end: 84 })
  })

  test('a time without hours is not a number', () => {
    const [cue] = parseSrt('1\n01:23,456 --> 00:01:24,000\nsol')
    expect(cue!.times.start).toBeNaN()
    expect(cue!.times.end).toBe(84)
  })

  test('a cue with two text lines keeps the second', () => {
    expect(parseSrt('7\n00:00:01,000 --> 00:00:02,000\nprimera\nsegunda\n')).toEqual([
      { id: 7, times: { start: 1, end: 2 }, text: 'segunda' },
    ])
  })

  test('a digits-only text line starts a new cue', () => {
    expect(parseSrt('1\n00:00:01,000 --> 00:00:02,000\n613\n\n2\n00:00:02,000 --> 00:00:03,000\nluz\n')).toEqual([
      { id: 1, times: { start: 1, end: 2 }, text: '' },
      { id: 613, times: { start: 0, end: 0 }, text: '' },
      { id: 2, times: { start: 2, end: 3 }, text: 'luz' },
    ])
  })

  test('a time line or text before any cue number is ignored', () => {
    expect(parseSrt('00:00:05,000 --> 00:00:06,000\nsuelta\n\n3\n00:00:07,000 --> 00:00:08,000\nfe\n')).toEqual([
      { id: 3, times: { start: 7, end: 8 }, text: 'fe' },
    ])
  })

  test('ids are taken as written; a cue without a time line keeps 0 and 0', () => {
    expect(parseSrt('5\nsin tiempo\n\n5\n00:00:01,000 --> 00:00:02,000\nrepetido')).toEqual([
      { id: 5, times: { start: 0, end: 0 }, text: 'sin tiempo' },
      { id: 5, times: { start: 1, end: 2 }, text: 'repetido' },
    ])
  })

  test('nothing readable gives no cues', () => {
    expect(parseSrt('')).toEqual([])
    expect(parseSrt('hola\nmundo')).toEqual([])
  })
})

describe('parseSrtTime', () => {
  test.each([
    ['00:00:14,257', 14.257],
    ['01:02:03,004', 3723.004],
    ['00:00:05', 5],
    [' 00: 00: 07,5', 7.005],
    ['00:00:07,5xyz', 7.005],
    ['00:xx:07,000', Number.NaN],
    ['00:00:07,abc', Number.NaN],
    ['07,000', Number.NaN],
  ])('%s -> %s', (text, seconds) => {
    if (Number.isNaN(seconds)) expect(parseSrtTime(text)).toBeNaN()
    else expect(parseSrtTime(text)).toBe(seconds)
  })
})
