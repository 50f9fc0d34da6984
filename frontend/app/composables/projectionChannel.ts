// The transport between the operator window and the audience window: a BroadcastChannel,
// which joins the windows of one browser profile on the website and the two web views of
// the desktop program (one web context, one origin; measured on WebKitGTK: messages cross
// between the views in about a millisecond). Received messages are checked before use.

import { PROJECTION_CHANNEL, parseProjectionMessage, type ProjectionMessage } from '~/utils/projection/projection'

export interface ProjectionChannel {
  send(message: ProjectionMessage): void
  /** Calls `handler` for every valid message from the other windows; returns the function that stops it. */
  subscribe(handler: (message: ProjectionMessage) => void): () => void
  close(): void
}

/** The channel, or null where the engine has none (the projection then has no audience). */
export function openProjectionChannel(): ProjectionChannel | null {
  if (typeof BroadcastChannel === 'undefined') return null
  const channel = new BroadcastChannel(PROJECTION_CHANNEL)
  const handlers = new Set<(message: ProjectionMessage) => void>()
  channel.onmessage = (event: MessageEvent) => {
    const message = parseProjectionMessage(event.data)
    if (!message) return
    for (const handler of [...handlers]) handler(message)
  }
  return {
    send(message) {
      try {
        channel.postMessage(message)
      } catch {
        // a closed channel: the page is going away
      }
    },
    subscribe(handler) {
      handlers.add(handler)
      return () => handlers.delete(handler)
    },
    close() {
      handlers.clear()
      channel.close()
    },
  }
}
