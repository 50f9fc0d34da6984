// The app window's page storage, kept with the program. The window's origin is the
// program's loopback address with its port, and a window on another port (the usual one
// taken by some other program) starts with empty storage. So the page sends a copy of
// its local-storage keys to the program a moment after they change, and a page whose
// storage is behind the program's copy takes the copy before the app reads its keys.
// The program names its copy's revision in the window's first address: a page that
// already holds that revision asks for nothing.

/** Local-storage key of the copy's revision this origin's storage last matched. */
export const COPY_REVISION_KEY = 'cantorio-ventana-copia'
/** Session-storage key: this tab's program keeps a copy (a reload has no fragment to say so). */
export const COPY_KEPT_KEY = 'cantorio-ventana-con-copia'
/** How long after a change the keys are sent: changes in between go with the same save. */
export const SAVE_DELAY_MS = 1000

const READ_COMMAND = 'read_window_storage'
const SAVE_COMMAND = 'save_window_storage'
const HINT = /&copia=([0-9a-f]*)$/

type KeyStorage = Pick<Storage, 'length' | 'key' | 'getItem' | 'setItem' | 'removeItem' | 'clear'>

/** What the copy takes from its page; a test hands in stand-ins. */
export interface CopyParts {
  local: KeyStorage
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>
  setTimeout(fn: () => void, ms: number): unknown
  warn(message: string): void
}

/** How a start went: the keys replaced by the copy, left as they were, or not to be copied. */
export type CopyStart = 'restored' | 'kept' | 'off'

/** The page's keys as the copy holds them: every one but the revision's. */
export function storageKeys(local: KeyStorage): Record<string, string> {
  const keys: Record<string, string> = {}
  for (let i = 0; i < local.length; i++) {
    const name = local.key(i)
    if (name === null || name === COPY_REVISION_KEY) continue
    const value = local.getItem(name)
    if (value !== null) keys[name] = value
  }
  return keys
}

/** The copy's revision the window's first address names ('' for none yet); null when it names none. */
export function copyHint(hash: string): string | null {
  const found = HINT.exec(hash)
  return found ? found[1]! : null
}

interface Copy { revision: string, keys: Record<string, string> }

function isCopy(value: unknown): value is Copy {
  if (typeof value !== 'object' || value === null) return false
  const { revision, keys } = value as Partial<Copy>
  return typeof revision === 'string' && revision !== '' && typeof keys === 'object' && keys !== null
    && Object.values(keys).every((v) => typeof v === 'string')
}

function read(storage: Pick<Storage, 'getItem'> | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null
  } catch {
    return null
  }
}

/**
 * Brings this origin's storage to the program's copy when the first address names a
 * revision it does not hold. Never throws: a copy that cannot be read leaves the keys
 * as they are; one that cannot be written in full turns the copy off for this page, so
 * that half a storage never replaces the program's whole one.
 */
export async function restoreCopy(parts: CopyParts, hint: string): Promise<CopyStart> {
  const held = read(parts.local, COPY_REVISION_KEY)
  if (hint === '' || hint === held) return 'kept'
  let copy: unknown
  try {
    copy = await parts.invoke(READ_COMMAND)
  } catch (e) {
    parts.warn(`No se pudo leer la copia del almacenamiento: ${String(e)}`)
    return 'kept'
  }
  if (!isCopy(copy) || copy.revision === held) return 'kept'
  try {
    parts.local.clear()
    for (const [name, value] of Object.entries(copy.keys)) parts.local.setItem(name, value)
    parts.local.setItem(COPY_REVISION_KEY, copy.revision)
  } catch (e) {
    parts.warn(`No se pudo restaurar la copia del almacenamiento: ${String(e)}`)
    return 'off'
  }
  return 'restored'
}

export interface CopyKeeper {
  /** The keys changed: they are sent SAVE_DELAY_MS from the first change not yet sent. */
  changed(): void
  /** Sends what is waiting now (the page is going away). */
  flush(): void
}

/** Sends the page's keys to the program after changes, one save at a time. */
export function createCopyKeeper(parts: CopyParts): CopyKeeper {
  let timer = false
  let sending = false
  let again = false
  let warned = false

  const send = async () => {
    timer = false
    if (sending) {
      again = true
      return
    }
    sending = true
    try {
      const revision = await parts.invoke(SAVE_COMMAND, { keys: storageKeys(parts.local) })
      if (typeof revision === 'string') parts.local.setItem(COPY_REVISION_KEY, revision)
    } catch (e) {
      // Too large, or the program busy with the save before: the next change tries again.
      if (!warned) parts.warn(`No se pudo guardar la copia del almacenamiento: ${String(e)}`)
      warned = true
    } finally {
      sending = false
    }
    if (again) {
      again = false
      keeper.changed()
    }
  }

  const keeper: CopyKeeper = {
    changed() {
      if (timer) return
      timer = true
      parts.setTimeout(() => void send(), SAVE_DELAY_MS)
    },
    flush() {
      if (timer) void send()
    },
  }
  return keeper
}

/**
 * Calls `changed` after every write to `local` by any code of the page, the colour-mode
 * kit's too, except the copy's own revision. Writes to other storages pass untouched.
 */
export function watchWrites(local: Storage, changed: () => void): void {
  const proto = Object.getPrototypeOf(local) as Storage
  for (const name of ['setItem', 'removeItem', 'clear'] as const) {
    const original = proto[name] as (this: Storage, ...args: unknown[]) => unknown
    Object.defineProperty(proto, name, {
      configurable: true,
      writable: true,
      value: function (this: Storage, ...args: unknown[]) {
        const result = original.apply(this, args)
        if (this === local && !(name !== 'clear' && args[0] === COPY_REVISION_KEY)) changed()
        return result
      },
    })
  }
}

/**
 * The copy of the program's app window, started before the app reads its keys: 'restored'
 * when the keys were replaced by the copy (the page then loads again, so that what read
 * them early, the colour mode's head script, reads them too), 'kept' when they stay and
 * changes are copied from now on, 'off' when this window keeps no copy.
 */
export async function startStorageCopy(win: Window & typeof globalThis, hash: string,
  invoke: CopyParts['invoke']): Promise<CopyStart> {
  let local: Storage
  let session: Storage
  try {
    local = win.localStorage
    session = win.sessionStorage
  } catch {
    return 'off'
  }
  const parts: CopyParts = {
    local,
    invoke,
    setTimeout: (fn, ms) => win.setTimeout(fn, ms),
    warn: (message) => console.warn(message),
  }
  const hint = copyHint(hash)
  if (hint === null && read(session, COPY_KEPT_KEY) === null) return 'off'
  try {
    session.setItem(COPY_KEPT_KEY, '1')
  } catch {
    // a reload of this tab then copies nothing more
  }
  const start = hint === null ? 'kept' : await restoreCopy(parts, hint)
  if (start !== 'kept') return start
  const keeper = createCopyKeeper(parts)
  watchWrites(local, () => keeper.changed())
  win.addEventListener('pagehide', () => keeper.flush())
  win.document.addEventListener('visibilitychange', () => {
    if (win.document.visibilityState === 'hidden') keeper.flush()
  })
  // What changed after the last save of the run before (its last second) goes too.
  if (hint !== null) keeper.changed()
  return 'kept'
}
