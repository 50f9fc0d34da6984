// A streaming program's browser source for the desktop end-to-end tests: Chromium (the
// engine of OBS Studio's source) opens the overlay address given at 1920×1080 and, for each
// line read on stdin, writes one JSON line of what the overlay shows: its content's kind,
// the title card's text, the words and the lit word. It writes {"ready":true} once the page
// is up, and ends with stdin. It reaches nothing but the address given.
//
//   node overlay_source.mjs http://127.0.0.1:<port>/transmision
import { createInterface } from 'node:readline'
import { launchBrowser, newLocalContext } from '../../frontend/tests/helpers/browser.mjs'

const SEEN = () => {
  const text = (el) => (el ? el.textContent.replace(/\s+/g, ' ').trim() : null)
  const words = [...document.querySelectorAll('.overlay-word')]
  return {
    content: document.querySelector('[data-testid=overlay]')?.dataset.content ?? null,
    title: document.querySelector('[data-testid=overlay-title]')?.innerText.replace(/\s+/g, ' ').trim() ?? null,
    words: words.map(text),
    current: text(words.find((w) => w.getAttribute('aria-current') === 'true')),
    fading: !!document.querySelector('.overlay-fade-enter-active, .overlay-fade-leave-active'),
  }
}

const browser = await launchBrowser()
try {
  const origins = [new URL(process.argv[2]).origin]
  const context = await newLocalContext(browser, { origins, viewport: { width: 1920, height: 1080 } })
  const page = await context.newPage()
  await page.goto(process.argv[2])
  await page.getByTestId('overlay').waitFor({ timeout: 30000 })
  console.log(JSON.stringify({ ready: true }))
  for await (const line of createInterface({ input: process.stdin })) {
    if (line.trim()) console.log(JSON.stringify(await page.evaluate(SEEN)))
  }
} finally {
  await browser.close()
}
