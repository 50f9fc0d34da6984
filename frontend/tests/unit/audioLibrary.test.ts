import { describe, expect, test } from 'vitest'
import {
  MAX_TRACK_BYTES, isInstallTemporary, isTrackFileName, matchesNumberPrefix, numberPrefix, packTrack, requestedFileName,
  requestedKind, statusRecord, temporaryTrackName,
} from '~/utils/library/audioLibrary'
import {
  downloadingMessage, httpStatusMessage, isAllowedDownloadUrl, megabytes, quotaMessage, readTooLargeMessage, sizeText,
  trackTooLargeMessage,
} from '~/utils/library/packMessages'
import { chooseBackend } from '~/utils/library/libraryBackend'

describe('which pack entry is installed, and where', () => {
  test.each([
    ['cantado/001.mp3', { kind: 'cantado', fileName: '001.mp3' }],
    ['Pack/Instrumental/001.MP3', { kind: 'instrumental', fileName: '001.MP3' }],
    ['./acapella/./042.mp3', { kind: 'acapella', fileName: '042.mp3' }],
    ['Pack/CANTADO/001.MP3', { kind: 'cantado', fileName: '001.MP3' }],
    ['a\\b\\cantado\\7 - Santo.mp3', { kind: 'cantado', fileName: '7 - Santo.mp3' }],
    ['cantado/extra/001.mp3', null],
    ['instrumental/cantado/001.mp3', null],
    ['cantado/._001.mp3', null],
    ['cantado/001.wav', null],
    ['portada.jpg', null],
    ['../cantado/001.mp3', null],
    ['cantado/../cantado/001.mp3', null],
    ['/cantado/001.mp3', null],
    ['C:/cantado/001.mp3', null],
    ['cantado/', null],
    ['cantado\\', null],
    ['cantado/001.mp3\0.txt', null],
    ['001.mp3', null],
  ])('%j', (name, expected) => {
    expect(packTrack(name)).toEqual(expected)
  })

  test('the temporary name lies in the library folder and carries the entry index', () => {
    expect(temporaryTrackName({ kind: 'cantado', fileName: '001.mp3' }, 5)).toBe('cantado_001.mp3.5.tmp')
  })

  // What a sweep of leftovers removes from the library folder, and what it never touches.
  test.each([
    [temporaryTrackName({ kind: 'acapella', fileName: '025 - Santo.mp3' }, 12), true],
    ['instrumental_001.MP3.0.tmp', true],
    ['.install-7.tmp', true],
    ['.install-.tmp', false],
    ['.install-7a.tmp', false],
    ['cantado_001.mp3.tmp', false],
    ['cantado_001.mp3.x.tmp', false],
    ['otro_001.mp3.5.tmp', false],
    ['cantado_001.mp3.5.tmp.bak', false],
    ['descarga-pendiente.json', false],
    ['cantado', false],
  ])('%j is an installation\'s temporary file: %s', (name, expected) => {
    expect(isInstallTemporary(name)).toBe(expected)
  })

  test('the bound of a recording\'s size and its two refusals, as the desktop program words them', () => {
    expect(MAX_TRACK_BYTES).toBe(200 * 1024 * 1024)
    expect(trackTooLargeMessage('/cantorio/cantado/001.mp3', MAX_TRACK_BYTES)).toBe('La pista /cantorio/cantado/001.mp3 supera el limite de 200 MB por pista.')
    expect(readTooLargeMessage('/cantorio/cantado/001.mp3', MAX_TRACK_BYTES)).toBe('Pista de audio demasiado grande (más de 200 MB): /cantorio/cantado/001.mp3')
  })
})

describe('tracks and status', () => {
  test.each([
    ['001.mp3', true], ['001.MP3', true], ['x.Mp3', true], ['.mp3', false], ['notas.txt', false], ['mp3', false],
    ['a.mp3.tmp', false],
  ])('%s is a track: %s', (name, expected) => {
    expect(isTrackFileName(name)).toBe(expected)
  })

  const counts = (c: number, i: number, a: number) => ({
    cantado: { count: c, bytes: c * 10 }, instrumental: { count: i, bytes: i * 10 }, acapella: { count: a, bytes: a * 10 },
  })

  test('the record has the desktop program\'s eight keys in its order', () => {
    expect(Object.keys(statusRecord(counts(0, 0, 0), '/cantorio'))).toEqual([
      'ready', 'cantadoCount', 'instrumentalCount', 'acapellaCount', 'totalCount', 'installedBytes', 'targetDir', 'foundDownloadZip',
    ])
    expect(statusRecord(counts(613, 613, 613), '/cantorio')).toEqual({
      ready: true, cantadoCount: 613, instrumentalCount: 613, acapellaCount: 613, totalCount: 1839,
      installedBytes: 18390, targetDir: '/cantorio', foundDownloadZip: null,
    })
  })

  test.each([
    [600, 600, 600, true], [599, 613, 613, false], [613, 613, 0, false],
  ])('%i / %i / %i tracks: ready %s', (c, i, a, ready) => {
    expect(statusRecord(counts(c, i, a), '/cantorio').ready).toBe(ready)
  })
})

describe('which stored file answers a track request', () => {
  test.each([
    ['ACAPELLA', 'acapella'], ['instrumental', 'instrumental'], ['cantada', 'cantado'], ['', 'cantado'],
  ])('kind %j reads %s', (value, kind) => {
    expect(requestedKind(value)).toBe(kind)
  })

  test.each([
    ['../../otro.mp3', 'otro.mp3'], ['a\\b\\025.mp3', '025.mp3'], ['025.mp3/', '025.mp3'], ['', null], ['..', null],
    ['x/..', null], ['/', null], ['C:', null],
  ])('file name %j → %j', (value, expected) => {
    expect(requestedFileName(value)).toBe(expected)
  })

  test.each([
    ['7.mp3', '007'], ['42.mp3', '042'], ['613.mp3', '613'], ['1234.mp3', '1234'], ['007.mp3', '007'],
    ['abc.mp3', null], ['99999999999.mp3', null],
  ])('number prefix of %s: %j', (name, prefix) => {
    expect(numberPrefix(name)).toBe(prefix)
  })

  test('the prefix is not bounded and needs an .mp3 name', () => {
    expect(matchesNumberPrefix('0610.mp3', '061')).toBe(true)
    expect(matchesNumberPrefix('007 - Titulo.MP3', '007')).toBe(true)
    expect(matchesNumberPrefix('007.txt', '007')).toBe(false)
  })
})

describe('download texts and rules', () => {
  const MiB = 1048576
  test.each([
    [2.5 * MiB, 2], [3.5 * MiB, 4], [12 * MiB, 12], [0, 0], [1.4 * MiB, 1],
  ])('%d bytes are %i MB (halves to even)', (bytes, mb) => {
    expect(megabytes(bytes)).toBe(mb)
  })

  test('with and without a declared length', () => {
    expect(downloadingMessage(2.5 * MiB, 10 * MiB)).toBe('Descargando audios: 2 MB / 10 MB')
    expect(downloadingMessage(12 * MiB, 0)).toBe('Descargando audios: 12 MB')
  })

  test.each([
    ['https://descargas.example/cantorio-audios.zip', true],
    ['HTTPS://descargas.example/cantorio-audios.zip', false],
    ['http://descargas.example/cantorio-audios.zip', false],
    ['http://127.0.0.1:8080/x/cantorio-audios.zip', true],
    ['http://localhost:3000/cantorio-audios.zip', true],
    ['https:/', false],
  ])('%s allowed: %s', (url, allowed) => {
    expect(isAllowedDownloadUrl(url)).toBe(allowed)
  })

  test('status codes with their reason phrase', () => {
    expect(httpStatusMessage(404)).toBe('El servidor respondio HTTP 404 Not Found')
    expect(httpStatusMessage(599)).toBe('El servidor respondio HTTP 599 <unknown status code>')
  })

  test('the quota refusal names what is needed and what is left', () => {
    expect(sizeText(3_680_000_000)).toBe('3.68 GB')
    expect(quotaMessage(3_680_000_000, 1_200_000_000)).toBe('No hay espacio suficiente para los audios en este navegador: el paquete necesita 3.68 GB y quedan 1.20 GB disponibles. Libera espacio en el disco (o usa otro navegador o equipo) y vuelve a intentarlo.')
  })
})

describe('which library the page works with', () => {
  const base = { desktop: false, supported: true, remembered: null }
  test.each([
    ['a plain tab or an installed app\'s window', base, null],
    ['the desktop shell', { ...base, desktop: true, supported: false }, 'desktop'],
    ['turned on in this browser', { ...base, remembered: 'activada' }, 'browser'],
    ['another stored value', { ...base, remembered: '1' }, null],
    ['turned on, without the storage it needs', { ...base, remembered: 'activada', supported: false }, null],
  ])('%s', (_name, inputs, expected) => {
    expect(chooseBackend(inputs)).toBe(expected)
  })
})
