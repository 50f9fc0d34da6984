// The service file and link read against a small hymnal: good files and links kept whole,
// hostile ones refused with their Spanish message, unknown fields carried through a round trip.
import { describe, expect, test } from 'vitest'
import type { Hymn } from '~/utils/hymns'
import {
  SERVICE_LIMITS, encodeServiceLink, jsonDepth, linkCodeOf, parseStoredServices, readServiceFile, readServiceLink,
  serviceFileName, serviceLink, stanzasOf, writeServiceFile, type ServiceDraft,
} from '~/utils/service/serviceFile'

function hymn(number: number, verses: number[], hasAcapella = true): Hymn {
  return {
    id: number,
    number,
    title: `Himno ${number}`,
    hasAcapella,
    hasSrt: true,
    verses: verses.map((v, i) => ({ id: number * 10 + i, number: v, contents: [{ id: number * 100 + i, content: `verso ${v}` }] })),
    sequence: [],
  }
}

// 1: five stanzas, no refrain; 2: refrain and three stanzas; 6: refrain only; 9: no acapella.
const HYMNS = [hymn(1, [1, 2, 3, 4, 5]), hymn(2, [0, 1, 2, 3]), hymn(6, [0]), hymn(9, [1, 2], false)]

const file = (doc: unknown) => JSON.stringify(doc)
const service = (items: unknown[], more: Record<string, unknown> = {}) =>
  file({ format: 'cantorio-culto', version: 1, title: 'Domingo', date: '2026-12-20', items, ...more })

const nested = (depth: number) => '['.repeat(depth) + ']'.repeat(depth)

describe('stanzas of a hymn', () => {
  test('the refrain is never a stanza; a refrain-only hymn has none', () => {
    expect(stanzasOf(HYMNS[0]!)).toEqual([1, 2, 3, 4, 5])
    expect(stanzasOf(HYMNS[1]!)).toEqual([1, 2, 3])
    expect(stanzasOf(HYMNS[2]!)).toEqual([])
  })
})

describe('reading a file', () => {
  test('a good file gives its title, date and items; stanzas sorted, all stanzas read as the whole hymn', () => {
    const r = readServiceFile(service([
      { number: 2, mode: 'instrumental', stanzas: [3, 1], note: 'Solo piano' },
      { number: 1, stanzas: [1, 2, 3, 4, 5] },
      { number: 6, mode: 'acapella', stanzas: null },
    ]), HYMNS)
    expect(r.ok).toBe(true)
    if (!r.ok) return
    expect(r.service.title).toBe('Domingo')
    expect(r.service.date).toBe('2026-12-20')
    expect(r.service.items.map(({ number, mode, stanzas, note }) => ({ number, mode, stanzas, note }))).toEqual([
      { number: 2, mode: 'instrumental', stanzas: [1, 3], note: 'Solo piano' },
      { number: 1, mode: 'cantado', stanzas: null, note: '' },
      { number: 6, mode: 'acapella', stanzas: null, note: '' },
    ])
    const keys = r.service.items.map((i) => i.key)
    expect(new Set(keys).size).toBe(3)
  })

  test.each([
    ['not JSON', 'hola', 'Este archivo no es un orden del culto del Cantorio (no es JSON válido).'],
    ['another JSON', file({ hymns: [] }), 'Este archivo no es un orden del culto del Cantorio.'],
    ['an array', file([1, 2]), 'Este archivo no es un orden del culto del Cantorio.'],
    ['no version', file({ format: 'cantorio-culto', items: [] }), 'El archivo está dañado: falta la versión del orden del culto.'],
    ['items not a list', service([]).replace('"items":[]', '"items":{}'), 'El archivo está dañado: no trae la lista de himnos.'],
    ['a hymn that does not exist', service([{ number: 1 }, { number: 999 }]), 'El himno 999 no existe en el himnario.'],
    ['a stanza that does not exist', service([{ number: 2, stanzas: [1, 4] }]), 'El himno 2 no tiene la estrofa 4.'],
    ['the refrain as a stanza', service([{ number: 2, stanzas: [0] }]), 'El himno 2 no tiene la estrofa 0.'],
    ['stanzas of a refrain-only hymn', service([{ number: 6, stanzas: [1] }]), 'El himno 6 no tiene estrofas que elegir: es solo coro.'],
    ['no stanza chosen', service([{ number: 1, stanzas: [] }]), 'El himno 1 no tiene ninguna estrofa elegida.'],
    ['a number as text', service([{ number: '12' }]), 'El archivo está dañado: el elemento 1 de la lista no tiene un número de himno.'],
    ['stanzas as text', service([{ number: 1, stanzas: '1,2' }]), 'El archivo está dañado: las estrofas del himno 1 no son números.'],
    ['an item that is no object', service([7]), 'El archivo está dañado: el elemento 1 de la lista no es un himno.'],
    ['an unknown mode', service([{ number: 1, mode: 'rock' }]), 'El modo de audio del himno 1 no es válido.'],
    ['a mode the hymn lacks', service([{ number: 9, mode: 'acapella' }]), 'El himno 9 no tiene pista acapella.'],
    ['a title that is no text', service([], { title: 5 }), 'El archivo está dañado: el título no es un texto.'],
    ['a bad date', service([], { date: '20/12/2026' }), 'El archivo está dañado: la fecha no es válida.'],
    ['a note that is no text', service([{ number: 1, note: ['x'] }]), 'El archivo está dañado: la nota del himno 1 no es un texto.'],
    ['a huge file', service([{ number: 1, note: 'x'.repeat(SERVICE_LIMITS.fileChars) }]), 'El archivo es demasiado grande para ser un orden del culto.'],
    ['too many hymns', service(Array.from({ length: SERVICE_LIMITS.items + 1 }, () => ({ number: 1 }))), 'El orden del culto tiene demasiados himnos (más de 200).'],
    ['deep nesting', service([{ number: 1, x: JSON.parse(nested(40)) }]), 'El archivo está anidado demasiado hondo para ser un orden del culto.'],
    ['a hundred thousand brackets', nested(100_000), 'El archivo está anidado demasiado hondo para ser un orden del culto.'],
    ['__proto__ at the top', service([]).replace('{', '{"__proto__":{"polluted":1},'), 'El archivo contiene un campo no permitido («__proto__»).'],
    ['constructor in an item', service([{ number: 1, constructor: { prototype: { polluted: 1 } } }]), 'El archivo contiene un campo no permitido («constructor»).'],
    ['a long note', service([{ number: 1, note: 'x'.repeat(SERVICE_LIMITS.noteChars + 1) }]), 'La nota del himno 1 es demasiado larga.'],
  ])('%s is refused', (_name, text, message) => {
    expect(readServiceFile(text, HYMNS)).toEqual({ ok: false, message })
    expect(({} as Record<string, unknown>).polluted).toBeUndefined()
  })

  test('before the hymnal has loaded nothing is accepted', () => {
    expect(readServiceFile(service([{ number: 1 }]), [])).toEqual({ ok: false, message: 'El himnario aún no se ha cargado. Inténtelo de nuevo en un momento.' })
  })

  test('a byte-order mark and an empty service are fine', () => {
    const r = readServiceFile('\uFEFF' + service([]), HYMNS)
    expect(r.ok && r.service.items).toEqual([])
  })

  test('depth is counted outside strings only', () => {
    expect(jsonDepth('{"a":"[[[[[[[[[[[[[[[[[[[[","b":[1,[2]]}')).toBe(3)
    expect(jsonDepth('["\\"[[[["]')).toBe(1)
  })
})

describe('a newer version', () => {
  const newer = file({
    format: 'cantorio-culto',
    version: 3,
    title: 'Santa Cena',
    date: '',
    items: [{ number: 2, mode: 'cantado', stanzas: [2], note: '', transpose: -2, cues: { start: 1.5 } }],
    church: { name: 'Iglesia Central' },
    tags: ['cena'],
  })

  test('its unknown fields are kept and written back on export', () => {
    const r = readServiceFile(newer, HYMNS)
    expect(r.ok).toBe(true)
    if (!r.ok) return
    expect(r.service.extra).toEqual({ church: { name: 'Iglesia Central' }, tags: ['cena'] })
    expect(r.service.items[0]!.extra).toEqual({ transpose: -2, cues: { start: 1.5 } })
    const written = JSON.parse(writeServiceFile(r.service))
    expect(written).toEqual({ ...JSON.parse(newer), version: 1 })
    const again = readServiceFile(writeServiceFile(r.service), HYMNS)
    expect(again.ok && again.service.extra).toEqual(r.service.extra)
  })

  test('known fields win over anything kept aside', () => {
    const draft: ServiceDraft = {
      title: 'T', date: '', items: [{ key: 'a', number: 1, mode: 'cantado', stanzas: null, note: '', extra: { number: 99 } }],
      extra: { format: 'otro', items: [] },
    }
    const doc = JSON.parse(writeServiceFile(draft))
    expect(doc.format).toBe('cantorio-culto')
    expect(doc.items[0].number).toBe(1)
  })

  test('the file name carries the date', () => {
    expect(serviceFileName({ date: '2026-12-20' })).toBe('culto-2026-12-20.json')
    expect(serviceFileName({ date: '' })).toBe('culto.json')
  })
})

describe('the short link', () => {
  const draft: ServiceDraft = {
    title: 'Culto del domingo ¡con acentos!',
    date: '2026-12-20',
    items: [
      { key: 'a', number: 1, mode: 'cantado', stanzas: null, note: '' },
      { key: 'b', number: 2, mode: 'instrumental', stanzas: [1, 3], note: 'Solo piano' },
      { key: 'c', number: 6, mode: 'acapella', stanzas: null, note: '' },
      { key: 'd', number: 9, mode: 'cantado', stanzas: [2], note: '' },
    ],
  }

  test('round trip: the same list, short and safe in a URL', () => {
    const link = serviceLink('https://cantorio.example/', draft)
    expect(link).toMatch(/^https:\/\/cantorio\.example\/culto#importar=[A-Za-z0-9_-]+$/)
    expect(link.length).toBeLessThan(200)
    const r = readServiceLink(linkCodeOf(link), HYMNS)
    expect(r.ok).toBe(true)
    if (!r.ok) return
    expect(r.service.title).toBe(draft.title)
    expect(r.service.date).toBe(draft.date)
    expect(r.service.items.map(({ number, mode, stanzas, note }) => ({ number, mode, stanzas, note })))
      .toEqual(draft.items.map(({ number, mode, stanzas, note }) => ({ number, mode, stanzas, note })))
  })

  test('a list of plain numbers stays a few dozen characters', () => {
    const plain = { title: '', date: '', items: [1, 2, 6, 9].map((n) => ({ key: String(n), number: n, mode: 'cantado' as const, stanzas: null, note: '' })) }
    expect(encodeServiceLink(plain).length).toBeLessThan(40)
  })

  const code = (value: unknown) => Buffer.from(JSON.stringify(value)).toString('base64url')
  test.each([
    ['no code', null, 'El enlace no trae ningún orden del culto.'],
    ['characters outside base64url', 'abc$%', 'El enlace está dañado: no es un orden del culto.'],
    ['bytes that are not UTF-8', Buffer.from([0xff, 0xfe, 0x80]).toString('base64url'), 'El enlace está dañado: no es un orden del culto.'],
    ['not JSON', Buffer.from('hola').toString('base64url'), 'El enlace está dañado: no es un orden del culto.'],
    ['an object', code({ a: 1 }), 'El enlace está dañado: no es un orden del culto.'],
    ['a hymn that does not exist', code([1, 'x', '', [1], [700]]), 'El himno 700 no existe en el himnario.'],
    ['a stanza that does not exist', code([1, 'x', '', [2, '14']]), 'El himno 2 no tiene la estrofa 4.'],
    ['a bad stanza code', code([1, 'x', '', [2, 'uno']]), 'El enlace está dañado: no es un orden del culto.'],
    ['an unknown mode letter', code([1, 'x', '', [1, 0, 'z']]), 'El modo de audio del himno 1 no es válido.'],
    ['a row that is no list', code([1, 'x', '', 5]), 'El enlace está dañado: no es un orden del culto.'],
    ['deep nesting', code([1, 'x', '', [1, 0, 'c', '', JSON.parse(nested(30))]]), 'El archivo está anidado demasiado hondo para ser un orden del culto.'],
    ['too long', 'A'.repeat(SERVICE_LIMITS.linkChars + 1), 'El enlace es demasiado largo para ser un orden del culto.'],
  ])('%s is refused', (_name, value, message) => {
    expect(readServiceLink(value as string | null, HYMNS)).toEqual({ ok: false, message })
  })

  test('the code is found in a whole link, a fragment or alone', () => {
    expect(linkCodeOf('https://x/culto#importar=abc')).toBe('abc')
    expect(linkCodeOf('#importar=abc')).toBe('abc')
    expect(linkCodeOf('importar=abc')).toBe('abc')
    expect(linkCodeOf('https://x/culto')).toBeNull()
  })
})

describe('the kept list in storage', () => {
  test('damaged entries are dropped or repaired; hymns are not looked up', () => {
    const text = JSON.stringify([
      { id: 'a', title: 'Uno', date: '2026-12-20', updatedAt: 5, items: [{ key: 'k', number: 700, mode: 'rock', stanzas: [], note: 3 }, { key: 'k', number: 2 }, 'x'] },
      { id: 'a', title: 'Repetido', items: [] },
      { title: 'Sin id' },
      { id: 'b', title: 7, date: 'ayer', items: 'no' },
      { id: 'c', items: [], extra: { constructor: 1 } },
    ])
    const list = parseStoredServices(text)
    expect(list.map((s) => s.id)).toEqual(['a', 'b'])
    const [a, b] = list
    expect(a!.items.map(({ number, mode, stanzas, note }) => ({ number, mode, stanzas, note }))).toEqual([
      { number: 700, mode: 'cantado', stanzas: null, note: '' },
      { number: 2, mode: 'cantado', stanzas: null, note: '' },
    ])
    expect(a!.items[0]!.key).not.toBe(a!.items[1]!.key)
    expect(b).toEqual({ id: 'b', title: '', date: '', items: [], updatedAt: 0 })
  })

  test.each([[null], ['no json'], ['{"a":1}']])('%j gives an empty list', (text) => {
    expect(parseStoredServices(text)).toEqual([])
  })
})
