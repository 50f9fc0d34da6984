// A printed PDF read back as a person would read the paper: its pages and the text on
// each (poppler's pdftotext, which sees only what is drawn, never what is hidden).
//
//   const { pages, text } = readPdf(bytes)   // pages: [text of page 1, ...]; text: all of it

import { execFileSync } from 'node:child_process'

/** Text with its white space folded, for comparing with what the page holds. */
export const fold = (s) => s.replace(/\s+/g, ' ').trim()

export function readPdf(bytes) {
  const out = execFileSync('pdftotext', ['-enc', 'UTF-8', '-layout', '-', '-'], { input: bytes, maxBuffer: 64 * 1024 * 1024 }).toString('utf8')
  // pdftotext ends every page with a form feed.
  const pages = out.split('\f')
  if (pages.at(-1).trim() === '') pages.pop()
  return { pages, text: fold(pages.join(' ')) }
}
