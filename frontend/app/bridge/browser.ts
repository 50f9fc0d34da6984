// The browser's own offline library behind the same calls as the desktop shell: the
// library commands and their progress event, and the file chooser. The work runs in the
// library's worker (library/worker.ts). Loaded on first use only, like the desktop
// bridge, so a page that never turns the library on never downloads this code.

import type { AudioStatusLike, PackProgressLike } from '~/utils/library/audioStatus'
import { PROGRESS_EVENT } from '~/utils/library/audioPanel'
import { PACK_MESSAGES } from '~/utils/library/packMessages'
import { BROWSER_LIBRARY_KEY, BROWSER_LIBRARY_ON } from '~/utils/library/libraryBackend'
import { writeStorage } from '~/utils/storage'
import { findTrackFile } from '~/library/store'
import type { DesktopEvent, OpenDialogOptions, Unlisten } from './desktop'

type Pending = { resolve(v: AudioStatusLike): void, reject(e: Error): void }

let worker: Worker | null = null
let nextId = 1
const pending = new Map<number, Pending>()
const listeners = new Map<string, Set<(e: DesktopEvent) => void>>()

/** A worker that failed (its script could not load, or it crashed) fails every call it still owed. */
function dropWorker(message: string) {
  worker?.terminate()
  worker = null
  for (const call of pending.values()) call.reject(new Error(message))
  pending.clear()
}

function libraryWorker(): Worker {
  if (worker) return worker
  worker = new Worker(new URL('../library/worker.ts', import.meta.url), { type: 'module', name: 'cantorio-biblioteca' })
  worker.onerror = (event) => {
    event.preventDefault()
    dropWorker(`La biblioteca del navegador se detuvo: ${event.message || 'error desconocido'}`)
  }
  worker.onmessage = (event: MessageEvent<{ id: number, progress?: PackProgressLike, result?: AudioStatusLike, error?: string }>) => {
    const { id, progress, result, error } = event.data
    if (progress) {
      for (const handler of listeners.get(PROGRESS_EVENT) ?? []) handler({ event: PROGRESS_EVENT, id, payload: progress })
      return
    }
    const call = pending.get(id)
    if (!call) return
    pending.delete(id)
    if (error !== undefined) return call.reject(new Error(error))
    // A library that holds tracks stays on in this browser, also outside the installed app.
    if (Number(result?.totalCount) > 0) writeStorage(BROWSER_LIBRARY_KEY, BROWSER_LIBRARY_ON)
    call.resolve(result!)
  }
  return worker
}

function request(message: Record<string, unknown>): Promise<AudioStatusLike> {
  const id = nextId++
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject })
    libraryWorker().postMessage({ id, ...message })
  })
}

let persistenceAsked = false

/**
 * Asks, once, for storage the browser will not evict when space runs low. Never awaited
 * before the work: Firefox answers only when the person answers its prompt, which they may
 * never see. A refusal changes nothing here: the library works, and the browser may clear
 * it under pressure.
 */
function askPersistence() {
  if (persistenceAsked || !navigator.storage?.persist) return
  persistenceAsked = true
  navigator.storage.persisted()
    .then((already) => already || navigator.storage.persist())
    .then((granted) => {
      if (!granted) console.warn('[biblioteca] el navegador no garantiza conservar la biblioteca si le falta espacio')
    }, () => {})
}

/**
 * Before an installation: asks for lasting storage alongside, and takes the page's storage
 * estimate, which the worker compares with what the pack needs.
 */
async function prepareStorage(): Promise<{ quota: number, usage: number } | null> {
  askPersistence()
  try {
    const { quota, usage } = await navigator.storage.estimate()
    return quota === undefined ? null : { quota, usage: usage ?? 0 }
  } catch {
    return null
  }
}

// Files chosen in the file chooser, known to the import by the name the chooser returned.
const chosenFiles = new Map<string, File>()
let nextChosen = 1

export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  switch (cmd) {
    case 'get_audio_status':
      return await request({ op: 'status' }) as T
    case 'import_audio_zip': {
      const file = chosenFiles.get(String(args.zipPath))
      chosenFiles.delete(String(args.zipPath))
      if (!file) throw new Error(PACK_MESSAGES.zipMissing)
      return await request({ op: 'import', file, estimate: await prepareStorage() }) as T
    }
    case 'download_audio_pack':
      return await request({ op: 'download', url: String(args.url ?? ''), estimate: await prepareStorage() }) as T
    default:
      throw new Error(`Command ${cmd} not found`)
  }
}

export async function listen<T = unknown>(event: string, handler: (e: DesktopEvent<T>) => void): Promise<Unlisten> {
  const wrapped = handler as (e: DesktopEvent) => void
  if (!listeners.has(event)) listeners.set(event, new Set())
  listeners.get(event)!.add(wrapped)
  return async () => {
    listeners.get(event)?.delete(wrapped)
  }
}

/**
 * The browser's standard file chooser for one ZIP file. Resolves to a name under which
 * the import finds the chosen file, or null when the chooser is closed without one.
 */
export function open(_options: OpenDialogOptions): Promise<string | null> {
  return new Promise((resolve) => {
    const input = document.createElement('input')
    input.type = 'file'
    input.accept = '.zip,application/zip'
    input.style.display = 'none'
    let settled = false
    const settle = (value: string | null) => {
      if (settled) return
      settled = true
      input.remove()
      resolve(value)
    }
    input.addEventListener('change', () => {
      const file = input.files?.[0]
      if (!file) return settle(null)
      const name = `navegador:${nextChosen++}/${file.name}`
      chosenFiles.set(name, file)
      settle(name)
    })
    input.addEventListener('cancel', () => settle(null))
    if (!Reflect.has(input, 'oncancel')) {
      // Without the cancel event, a closed chooser shows only as the window taking the
      // focus back with no file chosen.
      window.addEventListener('focus', () => setTimeout(() => { if (!input.files?.length) settle(null) }, 1000), { once: true })
    }
    document.body.append(input)
    input.click()
  })
}

/** Removes every track of the browser's library; resolves to the new (empty) status. */
export function deleteLibrary(): Promise<AudioStatusLike> {
  return request({ op: 'delete' })
}

/**
 * A stored recording as an object URL of the stored file itself (nothing is copied into
 * memory); `release` revokes it. Fails with the desktop program's track-reading messages.
 */
export async function readTrackUrl(requested: string, filename: string): Promise<{ url: string, release(): void }> {
  const file = await findTrackFile(requested, filename)
  const url = URL.createObjectURL(file)
  return { url, release: () => URL.revokeObjectURL(url) }
}
