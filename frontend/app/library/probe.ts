// A worker that answers whether this browser can write the library: it creates a file in the
// origin-private file system and opens a synchronous access handle on it, as the library's
// worker must, then removes the file. Some engines have the handle's method and still refuse
// it (NotSupportedError), so only doing it tells.

/// <reference lib="webworker" />

const scope = self as unknown as DedicatedWorkerGlobalScope
type WithSyncHandle = FileSystemFileHandle & { createSyncAccessHandle(): Promise<{ close(): void }> }

async function canWrite(): Promise<boolean> {
  const name = `.cantorio-prueba-${Math.random().toString(36).slice(2)}`
  let root: FileSystemDirectoryHandle | null = null
  try {
    root = await navigator.storage.getDirectory()
    const file = await root.getFileHandle(name, { create: true }) as WithSyncHandle
    const handle = await file.createSyncAccessHandle()
    handle.close()
    return true
  } catch {
    return false
  } finally {
    await root?.removeEntry(name).catch(() => {})
  }
}

void canWrite().then((ok) => scope.postMessage(ok))
