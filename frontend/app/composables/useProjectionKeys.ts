// The audience window passes a service's keys on to the operator: with a clicker, the
// window that has the focus may be the projection's, and its presses must still move the
// service. The keys the service ignores there (a reload, a focus move) are swallowed too;
// Escape stays the window's own, the way to close it on the operator's own monitor.

import { serviceKey } from '~/utils/service/servicePresenter'
import { openProjectionChannel, type ProjectionChannel } from './projectionChannel'

export function useProjectionKeys() {
  let channel: ProjectionChannel | null = null

  function onKey(e: KeyboardEvent) {
    const k = serviceKey(e)
    if (!k || e.key === 'Escape') return
    e.preventDefault()
    if (k !== 'ignore') channel?.send({ type: 'key', key: e.key })
  }

  onMounted(() => {
    channel = openProjectionChannel()
    window.addEventListener('keydown', onKey)
  })
  onBeforeUnmount(() => {
    window.removeEventListener('keydown', onKey)
    channel?.close()
    channel = null
  })
}
