// Reader of the word-timed lyric files (SubRip, one sung word per cue). It never fails:
// what it cannot read it skips or leaves at its initial value.

export interface CueTimes {
  start: number
  end: number
}

export interface Cue {
  id: number
  times: CueTimes
  text: string
}

const round3 = (n: number) => Math.round(n * 1000) / 1000

/** Integer formed by the leading digits (leading blanks skipped), or NaN when there are none. */
function leadingInt(text: string): number {
  const m = /^\s*(\d+)/.exec(text)
  return m ? Number.parseInt(m[1]!, 10) : Number.NaN
}

/**
 * "HH:MM:SS,mmm" as seconds rounded to three decimals. A missing milliseconds part counts
 * 0; fewer than three colon fields, or a part without leading digits, gives NaN.
 */
export function parseSrtTime(text: string): number {
  const fields = text.split(':')
  if (fields.length < 3) return Number.NaN
  const [secondsText, millisText] = fields.slice(2).join(':').split(',')
  const hours = leadingInt(fields[0]!)
  const minutes = leadingInt(fields[1]!)
  const seconds = leadingInt(secondsText ?? '')
  const millis = millisText === undefined ? 0 : leadingInt(millisText)
  return round3(hours * 3600 + minutes * 60 + seconds + millis / 1000)
}

export function parseSrt(text: string): Cue[] {
  const cues: Cue[] = []
  let open: Cue | null = null
  for (const raw of String(text ?? '').split('\n')) {
    // trim() also drops a byte-order mark at the start of the file.
    const line = raw.replace(/\r$/, '').trim()
    if (!line) continue
    if (line.includes('-->')) {
      if (open) {
        const [start, end] = line.split('-->')
        open.times = { start: parseSrtTime(start!.trim()), end: parseSrtTime((end ?? '').trim()) }
      }
    } else if (/^\d+$/.test(line)) {
      if (open) cues.push(open)
      open = { id: Number.parseInt(line, 10), times: { start: 0, end: 0 }, text: '' }
    } else if (open) {
      open.text = line
    }
  }
  if (open) cues.push(open)
  return cues
}
