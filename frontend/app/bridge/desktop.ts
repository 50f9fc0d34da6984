// The calls into the desktop shell. Loaded on first use only (see composables/desktopBridge),
// so a plain browser never downloads this code.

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

export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return await bridge().invoke(cmd, args ?? {}) as T
}

export async function listen<T = unknown>(event: string, handler: (e: DesktopEvent<T>) => void): Promise<Unlisten> {
  return await bridge().listen(event, handler as (e: DesktopEvent) => void)
}

export async function open(options: OpenDialogOptions): Promise<string | string[] | null> {
  // The shell gets its own copy: the caller's options stay as they were.
  return await bridge().open(structuredClone(options))
}
