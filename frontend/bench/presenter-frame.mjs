// Per-frame cost of the presenter's word view over a whole hymn: the lyric follower the
// player uses (app/utils/player/lyricFollower.ts), run at every display frame (60 Hz) of the
// longest hymn's recording: the screen, its cues and their line assignment are recomputed
// only when the screen changes, the word items only when the sung word changes.
//
// Figures: median and p99 per frame, against two references:
//   - "literal": the word view rebuilt from scratch every frame (current screen, window of
//     cues, edit-distance alignment and word items each time);
//   - "frame": 16.7 ms, one display frame at 60 Hz.
import { cues, duration, hymn, literal, lyricFollower, measure, report } from './frame-common.mjs'

const frames = Array.from({ length: Math.floor(duration * 60) }, (_, i) => i / 60)

function player() {
  const follow = lyricFollower.createLyricFollower(hymn, cues, duration)
  return (t) => follow(t).words.length
}

report('word view', frames.length, measure(player, frames, 5), measure(() => literal, frames, 3))
