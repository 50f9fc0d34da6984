// The calls into the desktop shell: the page side of `__DESKTOP_BRIDGE__`. Imported on
// first use only (composables/desktopBridge), so a plain browser never downloads it.

export interface DesktopEvent<T = unknown> {
  event: string
  id: number
  payload: T
}

export type Unlisten = () => Promise<void>

export interface OpenDialogOptions {
  multiple?: boolean
  directory?: boolean
  title?: string
  filters?: { name: string, extensions: string[] }[]
  [key: string]: unknown
}

interface DesktopBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>
  listen(event: string, handler: (e: DesktopEvent) => void): Promise<Unlisten>
  open(options: OpenDialogOptions): Promise<string | string[] | null>
}

function bridge(): DesktopBridge {
  const b = (globalThis as { __DESKTOP_BRIDGE__?: DesktopBridge }).__DESKTOP_BRIDGE__
  if (!b || typeof b.invoke !== 'function') throw new Error('El puente de escritorio no está disponible')
  return b
}

/** One native command call; rejects with the shell's error text, or an Error when there is no shell. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return await bridge().invoke(cmd, args ?? {}) as T
}

/** Registers a handler for a native event; resolves to the function that removes it. */
export async function listen<T = unknown>(event: string, handler: (e: DesktopEvent<T>) => void): Promise<Unlisten> {
  return await bridge().listen(event, handler as (e: DesktopEvent) => void)
}

/** The native file-open dialog: null when cancelled, a path, or several paths. */
export async function open(options: OpenDialogOptions): Promise<string | string[] | null> {
  // The shell gets its own copy: the caller's options stay as they were.
  return await bridge().open(structuredClone(options))
}
