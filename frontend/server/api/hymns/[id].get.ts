// One hymn record, read from the assembled catalogue. Used while prerendering the hymn
// pages, so that each page's payload carries its own record; not part of the built site.
import catalogue from '#cantorio-catalogue'

interface HymnRecord { id: number }

export default defineEventHandler((event) => {
  const id = Number(getRouterParam(event, 'id'))
  const hymn = (catalogue as { hymns: HymnRecord[] }).hymns.find((h) => h.id === id)
  if (!hymn) throw createError({ statusCode: 404, statusMessage: 'Himno no encontrado' })
  return hymn
})
