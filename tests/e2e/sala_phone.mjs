// A phone of the congregation for the desktop end-to-end tests: Chromium (the frontend's
// playwright-core and Debian's /usr/bin/chromium) opens the /sala address given and, for
// each line read on stdin, writes one JSON line of what the page shows: its screen, the
// title card's text, the current screen's words and the lit word. It writes {"ready":true}
// once the page is up, and ends with stdin. It reaches nothing but the address given.
//
//   node sala_phone.mjs http://127.0.0.1:<port>/sala
import { createInterface } from 'node:readline'
import { launchBrowser, newLocalContext } from '../../frontend/tests/helpers/browser.mjs'

const SEEN = () => {
  const text = (el) => (el ? el.textContent.replace(/\s+/g, ' ').trim() : null)
  const card = document.querySelector('[data-testid=title-card]')
  const words = [...document.querySelectorAll('.lyric-word')]
  return {
    screen: document.querySelector('[data-testid=sala]')?.dataset.screen ?? null,
    title: card ? card.innerText.replace(/\s+/g, ' ').trim() : null,
    words: words.map(text),
    current: text(words.find((w) => w.getAttribute('aria-current') === 'true')),
  }
}

const browser = await launchBrowser()
try {
  // The program's address is the one place the phone may reach.
  const origins = [new URL(process.argv[2]).origin]
  const context = await newLocalContext(browser, { origins, viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true })
  const page = await context.newPage()
  await page.goto(process.argv[2])
  await page.getByTestId('sala').waitFor({ timeout: 30000 })
  console.log(JSON.stringify({ ready: true }))
  for await (const line of createInterface({ input: process.stdin })) {
    if (line.trim()) console.log(JSON.stringify(await page.evaluate(SEEN)))
  }
} finally {
  await browser.close()
}
