// Per-frame cost of the projection's audience page over a whole hymn: the position worked
// out from the operator's state and the wall clock, then the screen and the word view of
// that position (app/utils/projection/projection.ts and app/utils/player/lyricFollower.ts), at every display
// frame (60 Hz) of the longest hymn's recording, while the operator republishes its state
// once a second.
//
// Figures: median and p99 per frame, against three references:
//   - "literal": the word view rebuilt from scratch every frame (current screen, window of
//     cues, edit-distance alignment and word items each time);
//   - "goal": 0.5 ms, the audience's budget per frame;
//   - "frame": 16.7 ms, one display frame at 60 Hz.
import { cues, duration, hymn, literal, lyricFollower, measure, projection, report } from './frame-common.mjs'

const GOAL_MS = 0.5
const START = 1_800_000_000_000
const frames = Array.from({ length: Math.floor(duration * 60) }, (_, i) => START + (i * 1000) / 60)
// The operator's state as the channel delivers it: a new object each second.
const stateAt = (now) => {
  const second = Math.floor((now - START) / 1000)
  return { hymn: hymn.number, position: second, at: START + second * 1000, playing: true, duration, black: false, showLyrics: true, colorMode: 'dark' }
}

function audience() {
  const follow = lyricFollower.createLyricFollower(hymn, cues, duration)
  let state = null
  let shown = null
  return (now) => {
    if (!state || now - state.at >= 1000) state = stateAt(now)
    const frame = follow(projection.positionAt(state, now))
    if (frame !== shown) shown = frame
    return shown.words.length
  }
}

const literalAt = (now) => literal(projection.positionAt(stateAt(now), now))

report('audience', frames.length, measure(audience, frames, 5), measure(() => literalAt, frames, 3), { goal: GOAL_MS })
