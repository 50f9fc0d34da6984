// The order of service the printing tests prepare (hymn 1 with every stanza, hymn 2 with
// stanzas 1 and 3 on the instrumental track and a note, hymn 6 that is refrain only), and
// what its printed sheet must say, read back from the PDF in every engine.
import { readHymn } from './browser.mjs'
import { fold } from './pdf.mjs'

export const SHEET = { title: 'Culto del domingo', date: '2026-12-20', note: 'Solo piano' }

/** The sheet's lines, white space folded as readPdf folds it. */
export function sheetLines() {
  const title = (n) => fold(readHymn(n).title)
  return [
    SHEET.title,
    'domingo, 20 de diciembre de 2026',
    `1. 1 ${title(1)} Todas las estrofas`,
    `2. 2 ${title(2)} Estrofas 1 y 3 · Instrumental`,
    SHEET.note,
    `3. 6 ${title(6)} Solo coro`,
  ]
}

/** The words of stanza `n` of hymn `number` (0: its refrain), folded. */
export function stanzaWords(number, n) {
  return fold(readHymn(number).verses.filter((v) => v.number === n).flatMap((v) => v.contents.map((c) => c.content)).join(' '))
}
