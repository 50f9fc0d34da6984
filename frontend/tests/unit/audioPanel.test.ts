import { describe, expect, test } from 'vitest'
import {
  AUDIO_ZIP_DIALOG, PANEL_TEXTS, buildDownloadUrl, errorText, missingKinds, panelCase, panelView, progressPercentOf,
} from '~/utils/library/audioPanel'
import { DEFAULT_RELEASES_BASE } from '~/utils/site/config'

describe('download URL', () => {
  test.each([
    ['https://example.org/releases', 'https://example.org/releases/cantorio-audios.zip'],
    ['https://example.org/releases///', 'https://example.org/releases/cantorio-audios.zip'],
    ['http://127.0.0.1:8080/x/', 'http://127.0.0.1:8080/x/cantorio-audios.zip'],
    ['', `${DEFAULT_RELEASES_BASE}/cantorio-audios.zip`],
    [undefined, `${DEFAULT_RELEASES_BASE}/cantorio-audios.zip`],
  ])('%j', (base, url) => {
    expect(buildDownloadUrl(base)).toBe(url)
  })
})

describe('progressPercent', () => {
  test.each([
    [null, undefined],
    [{ processed: 5, total: 0, message: '' }, undefined],
    [{ processed: 1, total: 3, message: '' }, 33],
    [{ processed: 2, total: 3, message: '' }, 67],
    [{ processed: 15, total: 10, message: '' }, 100],
    [{ processed: 10, total: 10, message: '' }, 100],
    [{ processed: 0, total: 10, message: '' }, 0],
  ])('%j -> %s', (progress, pct) => {
    expect(progressPercentOf(progress)).toBe(pct)
  })
})

test('a failure becomes its message, or its text form', () => {
  expect(errorText(new Error('fallo'))).toBe('fallo')
  expect(errorText('El archivo ZIP seleccionado no existe.')).toBe('El archivo ZIP seleccionado no existe.')
  expect(errorText(42)).toBe('42')
})

test('the file dialog asks for one ZIP file', () => {
  expect(AUDIO_ZIP_DIALOG).toEqual({
    multiple: false,
    directory: false,
    title: 'Seleccionar cantorio-audios.zip',
    filters: [{ name: 'Archivo ZIP de audios', extensions: ['zip'] }],
  })
})

describe('panel', () => {
  const ready = { ready: true, totalCount: 1839 }
  const partial = { ready: false, totalCount: 1200 }
  const empty = { ready: false, totalCount: 0 }
  const base = { available: true, status: null, replacePanel: false, busy: false, error: null }

  test.each([
    ['without a library', { ...base, available: false, status: empty, error: 'x' }, 'none'],
    ['status not yet known', base, 'none'],
    ['nothing installed', { ...base, status: empty }, 'full'],
    ['partial', { ...base, status: partial }, 'full'],
    ['ready', { ...base, status: ready }, 'ready'],
    ['ready, replace asked', { ...base, status: ready, replacePanel: true }, 'full'],
    ['ready, running', { ...base, status: ready, busy: true }, 'full'],
    ['ready, failed', { ...base, status: ready, error: 'x' }, 'full'],
    ['unknown status, failed', { ...base, error: 'x' }, 'full'],
  ])('%s', (_name, inputs, view) => {
    expect(panelView(inputs)).toBe(view)
  })

  test('titles', () => {
    expect(PANEL_TEXTS[panelCase(partial)].title(partial)).toBe('Faltan pistas por actualizar (1200 de 1,839 pistas locales)')
    expect(PANEL_TEXTS[panelCase(ready)].title(ready)).toBe('Actualizar o reemplazar pistas de audio locales')
    expect(PANEL_TEXTS[panelCase(empty)].title(empty)).toBe('Faltan los audios locales para usar sin internet')
  })

  test('a status that could not be read is not shown as a missing library', () => {
    expect(panelView({ ...base, error: 'No se pudo leer la carpeta de audios /x/cantorio: Too many open files' })).toBe('full')
    expect(PANEL_TEXTS[panelCase(null)].title(null)).toBe('No se pudieron comprobar los audios locales')
    expect(PANEL_TEXTS[panelCase(null)].text(null)).toBe('El programa no pudo leer la carpeta de los audios. Mientras tanto, los himnos se reproducen desde internet; si ya tenía los audios instalados, no hace falta descargarlos de nuevo.')
  })

  const counts = (cantadoCount: number, instrumentalCount: number, acapellaCount: number) => ({
    ready: false, cantadoCount, instrumentalCount, acapellaCount, totalCount: cantadoCount + instrumentalCount + acapellaCount,
  })
  test.each([
    ['the unaccompanied ones missing: the text as written', counts(613, 613, 0), ['acapella'], '(ej. modo Acapella)'],
    ['those and more: the example still holds', counts(0, 613, 12), ['cantado', 'acapella'], '(ej. modo Acapella)'],
    ['only the instrumental ones', counts(613, 599, 613), ['instrumental'], '(modo Instrumental)'],
    ['sung and instrumental', counts(10, 0, 613), ['cantado', 'instrumental'], '(modos Cantado e Instrumental)'],
    ['no count per kind: the text as written', { ready: false, totalCount: 1200 }, null, '(ej. modo Acapella)'],
  ])('a partial library, %s', (_name, status, missing, note) => {
    expect(missingKinds(status)).toEqual(missing)
    const text = PANEL_TEXTS[panelCase(status)].text(status)
    expect(text).toBe(`Tienes pistas instaladas, pero faltan pistas recientes ${note}. Descarga el paquete actualizado o cárgalo desde USB (cantorio-audios.zip).`)
  })
})
