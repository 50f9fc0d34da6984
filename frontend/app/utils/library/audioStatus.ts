// The offline library's status record as the desktop shell reports it (get_audio_status).
// Only the fields the page reads are typed; the shell sends more.

export interface AudioStatusLike {
  ready: boolean
  totalCount: number
  foundDownloadZip?: string | null
  [key: string]: unknown
}

// Progress of a pack download or import (event audio-pack://progress).
export interface PackProgressLike {
  stage?: string
  processed: number
  total: number
  message: string
  [key: string]: unknown
}
