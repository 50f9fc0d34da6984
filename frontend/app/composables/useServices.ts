// The kept orders of service (page state `cantorio-cultos`), stored in local storage under
// the same key, and the one opened last (`cantorio-culto-actual`), which opens by itself
// on the next visit. Every change goes through an operation here, which stamps the service
// and stores the whole list at once; storage that fails leaves everything working in memory.

import type { Hymn } from '~/utils/hymns'
import { newItemKey, parseStoredServices, type ServiceDraft } from '~/utils/service/serviceFile'
import { movedItems, serviceName } from '~/utils/service/serviceEdit'
import { CURRENT_SERVICE_STORAGE_KEY, SERVICES_STORAGE_KEY, type Service, type ServiceItem } from '~/utils/service/serviceOrder'
import { readStorage, writeStorage } from '~/utils/storage'
import { effectiveKind, type TrackKind } from '~/utils/trackKinds'

/** A deleted service and where it stood, so that it can be put back. */
export interface RemovedService {
  service: Service
  index: number
  wasCurrent: boolean
}

const newId = () => Math.random().toString(36).slice(2, 10) + Date.now().toString(36).slice(-4)

export function useServices() {
  const services = useState<Service[]>(SERVICES_STORAGE_KEY, () => [])
  const currentId = useState<string | null>(CURRENT_SERVICE_STORAGE_KEY, () => null)
  const restored = useState<boolean>('cantorio-cultos-restored', () => false)

  if (import.meta.client && !restored.value) {
    restored.value = true
    services.value = parseStoredServices(readStorage(SERVICES_STORAGE_KEY))
    const last = readStorage(CURRENT_SERVICE_STORAGE_KEY)
    const newest = [...services.value].sort((a, b) => b.updatedAt - a.updatedAt)[0]
    currentId.value = services.value.some((s) => s.id === last) ? last : newest?.id ?? null
  }

  const store = () => writeStorage(SERVICES_STORAGE_KEY, JSON.stringify(services.value))
  const storeCurrent = () => writeStorage(CURRENT_SERVICE_STORAGE_KEY, currentId.value ?? '')

  const getService = (id: string | null | undefined): Service | undefined =>
    id == null ? undefined : services.value.find((s) => s.id === id)
  const current = computed(() => getService(currentId.value))

  /** Applies `edit` to the service `id`, stamps it and stores the list. */
  function change(id: string, edit: (service: Service) => void): void {
    const service = getService(id)
    if (!service) return
    edit(service)
    service.updatedAt = Date.now()
    store()
  }

  function open(id: string): void {
    if (!getService(id)) return
    currentId.value = id
    storeCurrent()
  }

  /** A new service from `draft` (empty when none), opened at once; nothing else changes. */
  function create(draft: Partial<ServiceDraft> = {}): Service {
    const service: Service = {
      id: newId(),
      title: draft.title ?? '',
      date: draft.date ?? '',
      items: (draft.items ?? []).map((item) => ({ ...item, key: item.key || newItemKey() })),
      updatedAt: Date.now(),
      ...(draft.extra ? { extra: draft.extra } : {}),
    }
    services.value.push(service)
    store()
    open(service.id)
    return getService(service.id)!
  }

  function duplicate(id: string): Service | undefined {
    const source = getService(id)
    if (!source) return undefined
    const copy = JSON.parse(JSON.stringify(source)) as Service
    return create({
      ...copy,
      title: `${serviceName(source)} (copia)`,
      items: copy.items.map((item) => ({ ...item, key: newItemKey() })),
    })
  }

  /** Deletes a service; the answer puts it back with `restore`. The next one opens in its place. */
  function remove(id: string): RemovedService | undefined {
    const index = services.value.findIndex((s) => s.id === id)
    if (index < 0) return undefined
    const [service] = services.value.splice(index, 1)
    const wasCurrent = currentId.value === id
    store()
    if (wasCurrent) {
      currentId.value = (services.value[index] ?? services.value[index - 1])?.id ?? null
      storeCurrent()
    }
    return { service: service!, index, wasCurrent }
  }

  function restore(removed: RemovedService): void {
    if (getService(removed.service.id)) return
    services.value.splice(Math.min(removed.index, services.value.length), 0, removed.service)
    store()
    if (removed.wasCurrent) open(removed.service.id)
  }

  // --- the contents of one service -------------------------------------------------------

  const setTitle = (id: string, title: string) => change(id, (s) => { s.title = title })
  const setDate = (id: string, date: string) => change(id, (s) => { s.date = date })

  /** Adds a hymn at the end, in the person's listening mode when the hymn has it. */
  function addHymn(id: string, hymn: Pick<Hymn, 'number' | 'hasAcapella'>, mode?: TrackKind): ServiceItem | undefined {
    const item: ServiceItem = { key: newItemKey(), number: hymn.number, mode: effectiveKind(mode, hymn), stanzas: null, note: '' }
    change(id, (s) => { s.items.push(item) })
    return getService(id)?.items.find((i) => i.key === item.key)
  }

  const removeItem = (id: string, key: string) => change(id, (s) => { s.items = s.items.filter((i) => i.key !== key) })
  const moveItem = (id: string, from: number, to: number) => change(id, (s) => { s.items = movedItems(s.items, from, to) })

  function changeItem(id: string, key: string, edit: (item: ServiceItem) => void): void {
    change(id, (s) => {
      const item = s.items.find((i) => i.key === key)
      if (item) edit(item)
    })
  }
  const setMode = (id: string, key: string, mode: TrackKind) => changeItem(id, key, (i) => { i.mode = mode })
  const setStanzas = (id: string, key: string, stanzas: number[] | null) => changeItem(id, key, (i) => { i.stanzas = stanzas })
  const setNote = (id: string, key: string, note: string) => changeItem(id, key, (i) => { i.note = note })

  return {
    services,
    currentId: readonly(currentId),
    current,
    getService,
    open,
    create,
    duplicate,
    remove,
    restore,
    setTitle,
    setDate,
    addHymn,
    removeItem,
    moveItem,
    setMode,
    setStanzas,
    setNote,
  }
}
