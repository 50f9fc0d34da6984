import { describe, expect, test } from 'vitest'
import type { Hymn } from '~/utils/hymns'
import {
  STOP_WORDS, filterHymns, highlightSegments, highlightWords, isDigitsOnly, keypadDigitsOf, keypadHymnOf,
  normalizeText, parseQuery, rankHymns,
} from '~/utils/finder/search'

const hymn = (n: number, title: string, lyrics: string[] = ['texto comun'], bibleReference = ''): Hymn => ({
  id: n,
  number: n,
  title,
  hasAcapella: false,
  bibleReference,
  verses: [{ id: n, number: 0, contents: lyrics.map((content, i) => ({ id: n * 10 + i, content })) }],
  sequence: [],
  hasSrt: false,
})

// 1..140 with plain titles, then a few hymns with texts that the word cases need.
const SPECIAL: Record<number, Hymn> = {
  3: hymn(3, 'Cristo vive', ['Cantad, alegres al Señor', 'Gloria eterna'], 'Salmo 100:1'),
  4: hymn(4, 'Oh Cristo', ['Él es mi luz']),
  5: hymn(5, 'Cristo', ['Mi roca y mi salvación']),
  6: hymn(6, 'Cristo, mi Pastor', ['Cristo guía, Cristo salva, cristo vive']),
  8: hymn(8, '¿Quién es Él? (Himno)', ['Pregunta del alma']),
  9: hymn(9, 'Canción de ÁNIMO', ['Alegres, cantad\r\nal Rey']),
  51: hymn(51, 'Camino de paz', ['Alegres cantad en la mañana']),
  52: hymn(52, 'Luz del alba', ['En la luz del Señor andaré']),
  61: hymn(61, 'Camino al cielo', ['Alegres cantad sin cesar']),
  70: hymn(70, 'Hay un lugar', ['Alegres cantad']),
}
const CATALOGUE: Hymn[] = Array.from({ length: 140 }, (_, i) => SPECIAL[i + 1] ?? hymn(i + 1, 'Alabanza'))
const numbers = (list: Hymn[]) => list.map((h) => h.number)
const search = (q: string) => numbers(rankHymns(filterHymns(CATALOGUE, q), q))

describe('normalizeText', () => {
  test.each([
    ['Canción', 'cancion'],
    ['ÁÉÍÓÚ Ü', 'aeiou u'],
    ['Señor', 'senor'],
    ['¿Quién? (él)', '¿quien? (el)'],
    ['e\u0301l', 'el'],
    ['', ''],
  ])('%j -> %j', (input, expected) => {
    expect(normalizeText(input)).toBe(expected)
  })
})

describe('parseQuery', () => {
  test.each([
    ['12', { numberPart: '12', textPart: '', phrase: '12', isNumeric: true, terms: ['12'] }],
    ['  Dios   es  Amor ', { numberPart: 'dios es amor', textPart: '', phrase: 'dios es amor', isNumeric: false, terms: ['dios', 'es', 'amor'] }],
    ['5/ Cantad  alegres', { numberPart: '5', textPart: 'cantad alegres', phrase: 'cantad alegres', isNumeric: true, terms: ['cantad', 'alegres'] }],
    ['luz/gloria/paz', { numberPart: 'luz', textPart: 'gloria/paz', phrase: 'gloria/paz', isNumeric: false, terms: ['gloria/paz'] }],
    ['/', { numberPart: '', textPart: '', phrase: '', isNumeric: false, terms: [] }],
    ['5/', { numberPart: '5', textPart: '', phrase: '5', isNumeric: true, terms: ['5'] }],
    ['12a', { numberPart: '12a', textPart: '', phrase: '12a', isNumeric: false, terms: ['12a'] }],
  ])('%j', (q, expected) => {
    expect(parseQuery(q)).toMatchObject(expected)
  })
})

describe('filter and rank', () => {
  test.each([
    ['12 yields 12 then 120 to 129', '12', [12, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129]],
    ['3 digits name one hymn', '123', [123]],
    ['leading zeros are dropped', '007', [7, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79]],
    ['a number that names nothing', '999', []],
    ['number part and words', '5/ alegres cantad', [51]],
    ['number part with a word not in its hymns', '6/ cielo', [61]],
    ['words before the slash are ignored unless digits', 'camino/ alegres cantad', [9, 51, 61, 70]],
    ['words in order across a comma', 'cantad alegres', [3]],
    ['reverse order needs the reversed phrase', 'alegres cantad', [9, 51, 61, 70]],
    ['accents and case never matter', 'CANCIÓN DE ánimo', [9]],
    ['symbols are literal', '¿quién es él?', [8]],
    ['a lone bracket matches literally', '(himno)', [8]],
    ['terms never match across a line break', 'cantad rey', []],
  ])('%s (%j)', (_name, q, expected) => {
    expect(search(q)).toEqual(expected)
  })

  test('"/" alone and a blank query keep every hymn in catalogue order', () => {
    expect(search('/')).toEqual(numbers(CATALOGUE))
    expect(search('   ')).toEqual(numbers(CATALOGUE))
  })

  test('the Bible reference is searched too', () => {
    expect(search('salmo 100')).toEqual([3])
  })

  test('title equal > begins with > contains > title word; ties by number', () => {
    // 5 "Cristo" equals; 6 and 3 begin with it (6 has more whole-word lyric hits); 4 contains it.
    expect(search('cristo')).toEqual([5, 6, 3, 4])
  })

  test('stop words alone still filter by the phrase and rank by title and number only', () => {
    const q = 'en la'
    expect(STOP_WORDS.size).toBe(72)
    expect(highlightWords(q)).toEqual([])
    // "en la" occurs in 51 and 52 (lyrics) and in none of the titles: number order.
    expect(search(q)).toEqual([51, 52])
  })

  test('a number inside a title outranks number order', () => {
    const list = [hymn(12, 'Alabanza'), hymn(120, 'Salmo 12 cantado'), hymn(125, 'Alabanza')]
    expect(numbers(rankHymns(filterHymns(list, '12'), '12'))).toEqual([120, 12, 125])
  })
})

describe('highlighting', () => {
  const marked = (shown: string, q: string) =>
    highlightSegments(shown, highlightWords(q)).filter((s) => s.mark).map((s) => s.text)

  test.each([
    ['accented shown text, plain query', 'Canción de ÁNIMO', 'cancion animo', ['Canción', 'ÁNIMO']],
    ['plain shown text, accented query', 'Cancion', 'CANCIÓN', ['Cancion']],
    ['every occurrence, inside words too', 'Cristo guía, cristo salva', 'cristo', ['Cristo', 'cristo']],
    ['overlaps merge', 'alabanza', 'alab banz', ['alabanz']],
    ['symbols literally', '¿Quién es Él? (Himno)', '(himno) ¿quien', ['¿Quién', '(Himno)']],
    ['decomposed accents stay with their letter', 'Sen\u0303or mío', 'senor', ['Sen\u0303or']],
    ['stop words are not marked', 'la luz de la mañana', 'la luz', ['luz']],
  ])('%s', (_name, shown, q, expected) => {
    expect(marked(shown, q)).toEqual(expected)
  })

  test('segments give back the shown text unchanged', () => {
    const shown = 'Él es mi luz, Él es mi paz'
    expect(highlightSegments(shown, ['el', 'paz']).map((s) => s.text).join('')).toBe(shown)
  })
})

describe('keypad', () => {
  test.each([
    ['', ''], ['12', '12'], ['1234', '123'], ['himno 4 y 56', '456'], ['cristo', ''], ['007', '007'],
  ])('digits of %j -> %j', (q, digits) => {
    expect(keypadDigitsOf(q)).toBe(digits)
  })

  test('the keypad hymn is found by numeric value', () => {
    expect(keypadHymnOf(CATALOGUE, '007')?.number).toBe(7)
    expect(keypadHymnOf(CATALOGUE, '999')).toBeUndefined()
    expect(keypadHymnOf(CATALOGUE, '')).toBeUndefined()
  })

  test.each([['', true], ['123', true], ['12a', false], [' 1', false]])('digits-only %j -> %s', (q, expected) => {
    expect(isDigitsOnly(q)).toBe(expected)
  })
})
