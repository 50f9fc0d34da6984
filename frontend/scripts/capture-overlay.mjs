// The picture of the live stream overlay on the help page and in the README, made from a
// real render: the built site served by the stand-in of the program's network sharing with
// a hymn paused on a sung word, the overlay shown in Debian's Chromium at 1920×1080 with its
// background omitted, and that transparent render laid over a generated test picture (a
// camera's view stand-in: sky, hills, a pulpit), scaled to 960×540. Run it after a build and
// commit what it writes into public/:
//
//   npm run generate && node scripts/capture-overlay.mjs

import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { SITE, launchBrowser, readCues } from '../tests/helpers/browser.mjs'
import { startShareStandIn } from '../tests/helpers/share-standin.mjs'

const FRONTEND = new URL('..', import.meta.url).pathname
const OUT = join(FRONTEND, 'public', 'transmision-en-vivo.jpg')
const HYMN = 97
const cue = readCues(HYMN)[5]

const share = await startShareStandIn({ root: SITE })
const browser = await launchBrowser()
try {
  share.publish({
    hymn: HYMN, lyrics: String(HYMN), position: cue.start + 0.05, at: share.now(), playing: false, duration: 30,
    black: false, showLyrics: true, colorMode: 'dark',
  }, 'cantado')
  const context = await browser.newContext({ locale: 'es-ES', serviceWorkers: 'block', viewport: { width: 1920, height: 1080 } })
  const page = await context.newPage()
  await page.goto(`${share.url}/transmision`)
  await page.locator('.overlay-word.is-lit', { hasText: cue.word }).waitFor()
  await page.waitForFunction(() => document.fonts.status === 'loaded' && !document.querySelector('.overlay-fade-enter-active'))
  const overlay = (await page.screenshot({ omitBackground: true })).toString('base64')

  const jpeg = await page.evaluate(async (png) => {
    const canvas = document.createElement('canvas')
    canvas.width = 960
    canvas.height = 540
    const ctx = canvas.getContext('2d')
    // The test picture: a sky, two hills, a wall with a pulpit and a window of light.
    const sky = ctx.createLinearGradient(0, 0, 0, 540)
    sky.addColorStop(0, '#5b7fa8')
    sky.addColorStop(1, '#d9c8a6')
    ctx.fillStyle = sky
    ctx.fillRect(0, 0, 960, 540)
    ctx.fillStyle = '#6f8f5a'
    ctx.beginPath()
    ctx.ellipse(220, 560, 420, 200, 0, 0, Math.PI * 2)
    ctx.fill()
    ctx.fillStyle = '#59784a'
    ctx.beginPath()
    ctx.ellipse(760, 580, 460, 230, 0, 0, Math.PI * 2)
    ctx.fill()
    ctx.fillStyle = '#efe6d2'
    ctx.fillRect(300, 120, 360, 300)
    ctx.fillStyle = '#f9f3c8'
    ctx.fillRect(440, 150, 80, 130)
    ctx.fillStyle = '#7a5230'
    ctx.fillRect(420, 300, 120, 120)
    ctx.fillStyle = '#5e3d22'
    ctx.fillRect(405, 290, 150, 16)
    const img = new Image()
    img.src = `data:image/png;base64,${png}`
    await img.decode()
    ctx.drawImage(img, 0, 0, 960, 540)
    return canvas.toDataURL('image/jpeg', 0.82).split(',')[1]
  }, overlay)
  writeFileSync(OUT, Buffer.from(jpeg, 'base64'))
  console.log(`wrote ${OUT}`)
} finally {
  await browser.close()
  await share.close()
}
