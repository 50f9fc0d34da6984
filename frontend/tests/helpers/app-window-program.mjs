// The app-window program as the browser tests run it: the real program (build/cantorio-app-window,
// or the command line CANTORIO_APP_WINDOW_PROGRAM names) with its folders in a test folder, a
// stand-in for its browser that records the window it was asked for, and a pack to import;
// a test file's whole setup (program, pack, Chromium) and its ending, and the operator's steps
// the tests and benchmarks of the network share take before their own.
import { execFileSync, spawn } from 'node:child_process'
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { AUTOPLAY_ARGS, FRONTEND, chooseInFeatureMenu, launchBrowser } from './browser.mjs'
import { MONO, recording } from './packs.mjs'

const REPO = resolve(FRONTEND, '..')
const BUILD = resolve(REPO, process.env.BUILD_DIR || 'build')
/**
 * Under wine the page's file dialog is the system's own, answered with this probe
 * (`PROBE fill TITLE SECONDS PATH`), and the program's folders are the prefix's.
 */
export const PROBE = process.env.CANTORIO_WINDOW_PROBE?.split(' ').filter(Boolean) ?? null
/** A file of this machine as a Windows program under wine names it (its Z: drive). */
export const windowsPath = (path) => `Z:${path.replaceAll('/', '\\')}`

/** The program under test, as a command line (e.g. a Windows build under wine). */
export const PROGRAM = (process.env.CANTORIO_APP_WINDOW_PROGRAM || join(BUILD, 'cantorio-app-window')).trim().split(/\s+/)
const STANDIN = join(FRONTEND, 'tests', 'helpers', 'app-window-standin.py')
const CHOOSER = join(FRONTEND, 'tests', 'helpers', 'file-chooser-standin.py')

/** Waits for `check` to return something truthy, every 50 ms, at most `ms`. */
export async function waitFor(check, ms, what) {
  const end = Date.now() + ms
  for (;;) {
    const value = check()
    if (value) return value
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 50))
  }
}

/** A pack as a person might make one with Python's zipfile: a sung recording of `seconds` per track (a name or a list). */
export function makePack(dir, tracks, format = MONO, seconds = 8) {
  const src = join(dir, 'src', 'cantorio-audios', 'cantado')
  mkdirSync(src, { recursive: true })
  for (const track of [tracks].flat()) recording(join(src, track), { ...format, seconds, freq: 440 })
  const zip = join(dir, 'usb', 'cantorio-audios.zip')
  mkdirSync(join(dir, 'usb'))
  execFileSync('python3', ['-c', [
    'import os, sys, zipfile',
    'root = sys.argv[2]',
    'with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:',
    '    for folder, _, names in os.walk(root):',
    '        for name in names:',
    '            path = os.path.join(folder, name)',
    '            z.write(path, os.path.relpath(path, root))',
  ].join('\n'), zip, join(dir, 'src')])
  return zip
}

/** Starts the program with its folders under `dir`; resolves once its window was asked for. */
export async function startProgram(dir, zip, extraEnv = {}) {
  const home = join(dir, 'home')
  mkdirSync(home, { recursive: true })
  const record = join(dir, 'window.json')
  const env = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    CANTORIO_BROWSER: STANDIN,
    CANTORIO_STANDIN_RECORD: record,
    CANTORIO_FILE_CHOOSER: CHOOSER,
    CANTORIO_STANDIN_CHOSEN: zip,
    CANTORIO_STANDIN_CHOOSER_LOG: join(dir, 'chooser.log'),
    ...extraEnv,
  }
  for (const name of ['WINEPREFIX', 'WINEDEBUG', 'WINEARCH', 'DISPLAY']) {
    if (process.env[name]) env[name] = process.env[name]
  }
  const child = spawn(PROGRAM[0], PROGRAM.slice(1), { env, stdio: ['ignore', 'ignore', 'pipe'] })
  let stderr = ''
  child.stderr.on('data', (d) => { stderr += d })
  const exited = new Promise((ok) => child.on('exit', (code, signal) => ok({ code, signal })))
  let ended = null
  void exited.then((e) => { ended = e })
  await waitFor(() => existsSync(record) || ended, 60000, 'the window to be asked for')
  if (!existsSync(record)) throw new Error(`the program ended first: ${JSON.stringify(ended)} ${stderr}`)
  const { argv } = JSON.parse(readFileSync(record, 'utf8'))
  const address = argv.find((a) => a.startsWith('--app='))?.slice('--app='.length)
  return {
    argv, address, child, exited, home, record,
    stderr: () => stderr,
    close: () => writeFileSync(`${record}.close`, ''),
  }
}

/** How the program ended, or 'still running' after `ms`. */
export async function ending(program, ms = 30000) {
  let timer
  const bound = new Promise((ok) => { timer = setTimeout(() => ok('still running'), ms) })
  const outcome = await Promise.race([program.exited, bound])
  clearTimeout(timer)
  return outcome
}

/**
 * A test file's program: a fresh folder named after `prefix`, a pack of `tracks` (as
 * makePack), the program started on them and Chromium launched with autoplay allowed.
 * Resolves to { dir, zip, program, browser }; `stopProgram` undoes it all.
 */
export async function startProgramWithBrowser(prefix, tracks, { format, seconds } = {}) {
  const dir = mkdtempSync(join(tmpdir(), prefix))
  const zip = makePack(dir, tracks, format, seconds)
  const program = await startProgram(dir, zip)
  const browser = await launchBrowser(AUTOPLAY_ARGS)
  return { dir, zip, program, browser }
}

/** Closes the browser, asks the program to end (killed after 20 s) and removes its folder. */
export async function stopProgram({ browser, program, dir }) {
  await browser?.close()
  if (program && program.child.exitCode === null) {
    program.close()
    const bound = setTimeout(() => program.child.kill('SIGKILL'), 20000)
    await program.exited
    clearTimeout(bound)
  }
  if (dir) rmSync(dir, { recursive: true, force: true })
}

/** The operator's page opens the program's address and imports the pack from its audio panel. */
export async function importPack(page, address) {
  await page.goto(address)
  await page.getByTestId('desktop-audio-panel').waitFor()
  await page.getByTestId('import-from-disk').click()
  await page.waitForFunction(() => /^Faltan pistas por actualizar/.test(document.querySelector('[data-testid=desktop-audio-title]')?.textContent?.trim() ?? ''), null, { timeout: 60000 })
}

/** The share's status once it is on with its port (asked every 100 ms, 20 s at most). */
export async function sharingStarted(page) {
  let shown = null
  for (const end = Date.now() + 20000; !shown?.enabled || !shown?.port;) {
    if (Date.now() > end) throw new Error(`sharing did not start: ${JSON.stringify(shown)}`)
    await new Promise((ok) => setTimeout(ok, 100))
    shown = await page.evaluate(() => window.__DESKTOP_BRIDGE__.invoke('network_share_status'))
  }
  return shown
}

/** The operator turns sharing on from the panel of "Compartir en la red"; resolves to the status. */
export async function turnSharingOn(page) {
  await chooseInFeatureMenu(page, 'Compartir en la red')
  await page.getByTestId('network-share-panel').waitFor()
  await page.getByTestId('share-switch').click()
  return sharingStarted(page)
}
