import { describe, expect, test } from 'vitest'
import { DEFAULT_RELEASES_BASE } from '~/utils/site/config'
import { debUpdateUrl, downloadItems } from '~/utils/site/downloads'

describe('download list', () => {
  test('three items in order, the Windows installer first and primary', () => {
    const items = downloadItems('https://example.org/r')
    expect(items.map((i) => [i.id, i.os, i.name, i.badge, i.format, i.primary])).toEqual([
      ['windows-exe', 'windows', 'Windows', 'Recomendado', '.exe (64-bit)', true],
      ['linux-deb', 'linux', 'Debian / Ubuntu', 'Linux DEB', '.deb (64-bit)', false],
      ['audio-pack-zip', 'audio', 'Audios Offline', 'USB / Opcional', '.zip (3.68 GB)', false],
    ])
  })

  test.each([
    ['a configured base', 'https://example.org/r', 'https://example.org/r/cantorio.deb'],
    ['a base taken as configured, slash included', 'https://example.org/r/', 'https://example.org/r//cantorio.deb'],
    ['an empty base', '', `${DEFAULT_RELEASES_BASE}/cantorio.deb`],
    ['no base', undefined, `${DEFAULT_RELEASES_BASE}/cantorio.deb`],
  ])('with %s', (_name, base, debUrl) => {
    const items = downloadItems(base)
    expect(items[1]!.url).toBe(debUrl)
    expect(items.map((i) => i.url.split('/').pop())).toEqual(['cantorio-setup.exe', 'cantorio.deb', 'cantorio-audios.zip'])
  })

  test('the Debian update address drops trailing slashes of the base', () => {
    expect(debUpdateUrl('https://example.org/r//')).toBe('https://example.org/r/cantorio.deb')
    expect(debUpdateUrl('')).toBe(`${DEFAULT_RELEASES_BASE}/cantorio.deb`)
  })
})
