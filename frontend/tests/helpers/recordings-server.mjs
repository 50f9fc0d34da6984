// A remote audio server for the presenter's browser tests: 127.0.0.1 only, one folder per track kind,
// recordings synthesised from the catalogue's timing by tools/sample-recordings (each word
// spoken at its cue's start). Byte ranges and CORS like a real media host.
//
//   const audio = await startRecordingsServer({ hymns: [538] })
//   const site = await startSiteWithAudio({ root, audio })  (from audio-server.mjs)
//   ... audio.url, audio.requests: [{ path, search, range }] ... await audio.close()

import { existsSync, mkdirSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { TRACK_KINDS } from '../../app/utils/trackKinds.ts'
import { startMediaServer } from './audio-server.mjs'
import { generate } from '../../../tools/sample-recordings/generate.mjs'

const FRONTEND = new URL('../../', import.meta.url).pathname
const CACHE = join(FRONTEND, 'node_modules', '.cache', 'cantorio-sample-recordings')

/** Synthesises the recordings of `hymns` once; later runs reuse them. */
export function ensureRecordings(hymns, kinds = TRACK_KINDS) {
  for (const number of hymns) {
    const dir = join(CACHE, String(number))
    if (existsSync(join(dir, '.done'))) continue
    mkdirSync(dir, { recursive: true })
    generate({ hymns: [number], out: dir, kinds, frontend: FRONTEND })
    mkdirSync(join(dir, '.done'))
  }
}

export function startRecordingsServer({ hymns = [] } = {}) {
  ensureRecordings(hymns)
  return startMediaServer((parts) => {
    if (parts.length !== 2) return null
    for (const number of hymns) {
      const file = resolve(CACHE, String(number), parts[0], parts[1])
      if (file.startsWith(CACHE + '/') && existsSync(file)) return file
    }
    return null
  })
}
