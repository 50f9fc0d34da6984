// Pictures and animations of the information pages, captured from the real program: the
// built site served on 127.0.0.1 and shown in Debian's Chromium. Run it at release time,
// after a build, and commit what it writes into public/:
//
//   npm run generate && node scripts/capture-pictures.mjs
//
// Recordings come from a local stand-in of the audio server (a generated tone), so the
// player animation shows real playback without any outside server.

import { execFileSync } from 'node:child_process'
import { readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import gifenc from 'gifenc'
import pngjs from 'pngjs'
import { startAudioServer, startSiteWithAudio } from '../tests/helpers/audio-server.mjs'
import { AUTOPLAY_ARGS, launchBrowser } from '../tests/helpers/browser.mjs'

const { GIFEncoder, applyPalette, quantize } = gifenc
const { PNG } = pngjs

const FRONTEND = new URL('..', import.meta.url).pathname
const SITE = join(FRONTEND, '.output', 'public')
const OUT = join(FRONTEND, 'public')

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms))

function encodeGif(frames, delay) {
  const gif = GIFEncoder()
  for (const frame of frames) {
    const { data, width, height } = PNG.sync.read(frame)
    const palette = quantize(data, 128)
    gif.writeFrame(applyPalette(data, palette), width, height, { palette, delay })
  }
  gif.finish()
  return Buffer.from(gif.bytes())
}

async function settle(page) {
  await page.waitForLoadState('networkidle').catch(() => {})
  await page.evaluate(() => document.fonts?.ready).catch(() => {})
  await sleep(400)
}

async function setMode(page, mode) {
  await page.evaluate((m) => {
    localStorage.setItem('app-color-mode', m)
    document.documentElement.classList.remove('light', 'dark')
    document.documentElement.classList.add(m)
  }, mode)
  await sleep(200)
}

async function main() {
  const audio = await startAudioServer({ seconds: 90 })
  const site = await startSiteWithAudio({ root: SITE, audio })
  const browser = await launchBrowser(AUTOPLAY_ARGS)
  const written = []
  const save = (name, bytes) => {
    writeFileSync(join(OUT, name), bytes)
    written.push(`${name} (${Math.round(bytes.length / 1024)} KB)`)
    // Each animation also as lossless animated WebP, which browsers pick first: the same
    // frames in less than half the bytes. ImageMagick is one of the system packages.
    if (name.endsWith('.gif')) {
      const webp = name.replace(/\.gif$/, '.webp')
      execFileSync('convert', [join(OUT, name), '-coalesce', '-define', 'webp:lossless=true', '-define', 'webp:method=6', join(OUT, webp)])
      written.push(`${webp} (${Math.round(readFileSync(join(OUT, webp)).length / 1024)} KB)`)
    }
  }
  try {
    const context = await browser.newContext({ locale: 'es-ES', serviceWorkers: 'block', viewport: { width: 1280, height: 800 } })
    const page = await context.newPage()

    // Still pictures: the finder, the presenter in both modes, the timing tool.
    await page.goto(`${site.url}/online`)
    await settle(page)
    save('pantalla-principal-cantorio.jpg', await page.screenshot({ type: 'jpeg', quality: 80 }))
    save('comunidad-1.jpg', await page.screenshot({ type: 'jpeg', quality: 70, scale: 'css', clip: { x: 0, y: 0, width: 1280, height: 800 } }))

    await page.goto(`${site.url}/online/25`)
    await settle(page)
    save('cantorio-proyeccion.jpg', await page.screenshot({ type: 'jpeg', quality: 80 }))
    save('comunidad-2.jpg', await page.screenshot({ type: 'jpeg', quality: 70 }))
    await setMode(page, 'light')
    save('comunidad-3.jpg', await page.screenshot({ type: 'jpeg', quality: 70 }))
    await setMode(page, 'dark')

    await page.goto(`${site.url}/sincronizar`)
    await settle(page)
    save('comunidad-4.jpg', await page.screenshot({ type: 'jpeg', quality: 70 }))

    await page.goto(`${site.url}/`)
    await settle(page)
    await page.setViewportSize({ width: 1200, height: 630 })
    await sleep(300)
    save('og_cantorio_velmarista.png', await page.screenshot({ type: 'png' }))

    // Animations, at a smaller size so they stay light.
    await page.setViewportSize({ width: 800, height: 500 })

    // The finder: typing a number, then words of a title.
    await page.goto(`${site.url}/online`)
    await settle(page)
    const frames = [await page.screenshot()]
    for (const key of ['2', '5']) {
      await page.keyboard.press(key)
      await sleep(250)
      frames.push(await page.screenshot())
    }
    await page.keyboard.press('Escape').catch(() => {})
    const search = page.locator('input[type=search], input[type=text]').first()
    if (await search.count()) {
      await search.fill('')
      for (const ch of 'santo') {
        await search.type(ch)
        await sleep(120)
        frames.push(await page.screenshot())
      }
      await sleep(700)
      frames.push(await page.screenshot(), await page.screenshot())
    }
    save('demo-cantorio.gif', encodeGif(frames, 300))

    // Dark and light mode of the presenter.
    await page.goto(`${site.url}/online/25`)
    await settle(page)
    const modeFrames = []
    for (const mode of ['dark', 'light', 'dark']) {
      await setMode(page, mode)
      modeFrames.push(await page.screenshot(), await page.screenshot())
    }
    save('demo-cantorio-modo-oscuro.gif', encodeGif(modeFrames, 600))

    // The player while a recording plays: screens and words follow the audio.
    await page.goto(`${site.url}/online/25`)
    await settle(page)
    // Start just before the singing begins, so the animation shows lyrics being followed.
    const firstScreen = JSON.parse(readFileSync(join(FRONTEND, 'data', 'sequences', '25.sequence.json'), 'utf8'))[0]?.timestamp ?? 0
    await page.evaluate(async (at) => {
      const el = document.querySelector('audio')
      if (!el) return
      await el.play().catch(() => {})
      el.currentTime = Math.max(0, at - 0.6)
    }, firstScreen)
    await page.mouse.move(400, 450)
    const playFrames = []
    for (let i = 0; i < 12; i++) {
      await sleep(400)
      playFrames.push(await page.screenshot())
    }
    save('demo-cantorio-controls.gif', encodeGif(playFrames, 400))
    await context.close()
  } finally {
    await browser.close()
    await site.close()
    await audio.close()
  }
  console.log(`pictures written to public/:\n  ${written.join('\n  ')}`)
}

await main()
