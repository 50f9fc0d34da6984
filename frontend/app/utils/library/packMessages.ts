// The texts of a pack download or import, as the user reads them in the offline audio
// panel: progress lines, outcomes and failures. The desktop program's texts are kept
// word for word (without accents, as that program writes them); the texts that only the
// browser's library needs are written here too.

export const PACK_MESSAGES = {
  busy: 'Ya hay una descarga o importacion de audios en curso.',
  urlRefused: 'URL de descarga no permitida (debe usar HTTPS).',
  connecting: 'Conectando al servidor de descarga...',
  extractingStart: 'Extrayendo pistas de audio...',
  importDone: 'Audios importados correctamente para uso sin internet.',
  downloadDone: 'Audios instalados para uso sin internet.',
  noTracks: 'El archivo ZIP no contiene pistas .mp3 en cantado/, instrumental/ ni acapella/.',
  zipMissing: 'El archivo ZIP seleccionado no existe.',
  zipOpen: 'No se pudo abrir el archivo ZIP: ',
  zipInvalid: 'Archivo ZIP invalido: ',
  connect: 'Error al conectar con ',
  transferBroken: 'Descarga interrumpida: ',
  localUnavailable: 'Audios locales no disponibles',
  badFileName: 'Nombre de archivo invalido',
  notFound: 'Archivo no encontrado: ',
  // Only in the browser.
  unsupported: 'Este navegador no permite guardar la biblioteca de audios (falta el almacenamiento privado de archivos).',
  noRanges: 'El servidor de descarga no permite descargar el paquete por partes; descárgalo como archivo y cárgalo con «Cargar ZIP desde USB o carpeta».',
  packChanged: 'El paquete cambió en el servidor durante la descarga; vuelve a intentarlo.',
  deleteBusy: 'No se puede borrar la biblioteca mientras se instalan audios.',
  storageFull: 'No hay espacio suficiente para los audios en este navegador: se llenó el espacio que el navegador permite a este sitio. Las pistas instaladas hasta ahora se conservan; libera espacio en el disco y vuelve a intentarlo.',
} as const

export const kindFolderMessage = (kind: string) => `Error creando carpeta ${kind}: `
export const entryMessage = (index: number) => `Error leyendo entrada #${index} del ZIP: `
export const temporaryMessage = (path: string) => `Error creando temporal ${path}: `
export const writeMessage = (path: string) => `Error escribiendo ${path}: `
export const syncMessage = (path: string) => `Error sincronizando ${path}: `
export const saveMessage = (path: string) => `Error guardando ${path}: `
/** A track larger than a recording can be, refused at installation. */
export const trackTooLargeMessage = (path: string, maxBytes: number) => `La pista ${path} supera el limite de ${megabytes(maxBytes)} MB por pista.`
/** A stored track larger than a recording can be, refused when read. */
export const readTooLargeMessage = (path: string, maxBytes: number) => `Pista de audio demasiado grande (más de ${megabytes(maxBytes)} MB): ${path}`

/** A byte count in whole megabytes (MiB), halves to the even neighbour. */
export function megabytes(bytes: number): number {
  const mb = bytes / 1048576
  const floor = Math.floor(mb)
  const diff = mb - floor
  if (diff > 0.5) return floor + 1
  if (diff < 0.5) return floor
  return floor % 2 === 0 ? floor : floor + 1
}

export function downloadingMessage(downloaded: number, expected: number): string {
  return expected
    ? `Descargando audios: ${megabytes(downloaded)} MB / ${megabytes(expected)} MB`
    : `Descargando audios: ${megabytes(downloaded)} MB`
}

export const extractingMessage = (installed: number) => `Extrayendo audios (${installed} pistas)...`

/** An HTTPS address, or a plain-HTTP address of this machine (the loopback name or number). */
export function isAllowedDownloadUrl(url: string): boolean {
  return (url.length >= 8 && url.startsWith('https://'))
    || (url.length >= 16 && (url.startsWith('http://127.0.0.1') || url.startsWith('http://localhost')))
}

const REASONS: Record<number, string> = {
  100: 'Continue', 101: 'Switching Protocols', 102: 'Processing', 103: 'Early Hints',
  200: 'OK', 201: 'Created', 202: 'Accepted', 203: 'Non-Authoritative Information', 204: 'No Content',
  205: 'Reset Content', 206: 'Partial Content', 207: 'Multi-Status', 208: 'Already Reported', 226: 'IM Used',
  300: 'Multiple Choices', 301: 'Moved Permanently', 302: 'Found', 303: 'See Other', 304: 'Not Modified',
  305: 'Use Proxy', 307: 'Temporary Redirect', 308: 'Permanent Redirect',
  400: 'Bad Request', 401: 'Unauthorized', 402: 'Payment Required', 403: 'Forbidden', 404: 'Not Found',
  405: 'Method Not Allowed', 406: 'Not Acceptable', 407: 'Proxy Authentication Required', 408: 'Request Timeout',
  409: 'Conflict', 410: 'Gone', 411: 'Length Required', 412: 'Precondition Failed', 413: 'Payload Too Large',
  414: 'URI Too Long', 415: 'Unsupported Media Type', 416: 'Range Not Satisfiable', 417: 'Expectation Failed',
  418: 'I\'m a teapot', 421: 'Misdirected Request', 422: 'Unprocessable Entity', 423: 'Locked',
  424: 'Failed Dependency', 425: 'Too Early', 426: 'Upgrade Required', 428: 'Precondition Required',
  429: 'Too Many Requests', 431: 'Request Header Fields Too Large', 451: 'Unavailable For Legal Reasons',
  500: 'Internal Server Error', 501: 'Not Implemented', 502: 'Bad Gateway', 503: 'Service Unavailable',
  504: 'Gateway Timeout', 505: 'HTTP Version Not Supported', 506: 'Variant Also Negotiates',
  507: 'Insufficient Storage', 508: 'Loop Detected', 510: 'Not Extended', 511: 'Network Authentication Required',
}

/** "El servidor respondio HTTP 404 Not Found": the code and its standard reason phrase. */
export function httpStatusMessage(code: number): string {
  return `El servidor respondio HTTP ${code} ${REASONS[code] ?? '<unknown status code>'}`
}

/** A size for people: "3.68 GB", "512 MB", "1.2 KB" (decimal units, as the pack's size is quoted). */
export function sizeText(bytes: number): string {
  const units: [number, string][] = [[1e9, 'GB'], [1e6, 'MB'], [1e3, 'KB']]
  for (const [unit, name] of units) {
    if (bytes >= unit) {
      const value = bytes / unit
      return `${value >= 100 ? value.toFixed(0) : value >= 10 ? value.toFixed(1) : value.toFixed(2)} ${name}`
    }
  }
  return `${bytes} B`
}

/** The refusal when the browser's storage cannot hold what a pack installs. */
export function quotaMessage(needed: number, available: number): string {
  return `No hay espacio suficiente para los audios en este navegador: el paquete necesita ${sizeText(needed)} y quedan ${sizeText(Math.max(0, available))} disponibles. Libera espacio en el disco (o usa otro navegador o equipo) y vuelve a intentarlo.`
}
