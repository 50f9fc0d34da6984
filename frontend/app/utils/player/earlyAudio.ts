// The recording of a hymn page, started from the page's head on the website: the request
// for the audio leaves while the page's code is still on its way, and the player takes
// over that element when it mounts instead of starting a second request. Inside the
// desktop program (its app window too), and where the browser's own library may hold the
// track, nothing starts early: the player chooses the source itself, as it always does.

import { DEFAULT_TRACK_KIND, MODE_STORAGE_KEY, type TrackKind } from '../trackKinds'
import { BROWSER_LIBRARY_KEY, BROWSER_LIBRARY_ON } from '../library/libraryBackend'
import { DEFAULT_AUDIO_BASE } from '../site/config'
import { APP_WINDOW_TOKEN_KEY } from '../appWindow'

/** Where the head script leaves its element for the player. */
export const EARLY_AUDIO_GLOBAL = '__cantorioEarlyAudio'

export interface EarlyAudioSource {
  /** The public configuration's `audioBase` as configured (empty: the built-in address). */
  audioBase: string
  /** The kinds the hymn has, in table order. */
  kinds: readonly TrackKind[]
  /** The hymn's track file name (not encoded). */
  fileName: string
}

/**
 * The head script of a hymn page. It builds the address the player will use: the audio
 * server's, for the stored listening mode, or the default kind when the stored one is no
 * kind of this hymn. The configured base is written as the page's configuration block
 * writes it (`audioBase:"..."`), so a site configured after the build changes both alike.
 */
export function earlyAudioScript({ audioBase, kinds, fileName }: EarlyAudioSource): string {
  // "<" escaped: the values end up inside a <script> element.
  const json = (value: unknown) => JSON.stringify(value).replace(/</g, '\\u003c')
  return `(function(){try{var w=window;`
    + `if(w.__DESKTOP_BRIDGE__||w.__DESKTOP_API__)return;`
    // The program's app window, whose bridge is installed later, by the page's code.
    + `if(/^#token=/.test(w.location.hash)||w.sessionStorage.getItem(${json(APP_WINDOW_TOKEN_KEY)}))return;`
    + `var s=w.localStorage;`
    + `if(s.getItem(${json(BROWSER_LIBRARY_KEY)})===${json(BROWSER_LIBRARY_ON)})return;`
    + `var c={audioBase:${json(audioBase)}},k=${json(kinds)},m=s.getItem(${json(MODE_STORAGE_KEY)});`
    + `if(k.indexOf(m)<0)m=${json(DEFAULT_TRACK_KIND)};`
    + `var b=(String(c.audioBase).trim()||${json(DEFAULT_AUDIO_BASE)}).replace(/\\/+$/,'');`
    + `var a=document.createElement('audio');a.className='hidden';a.setAttribute('data-testid','audio');`
    + `a.preload='auto';a.crossOrigin='anonymous';a.src=b+'/'+m+'/'+${json(encodeURIComponent(fileName))};`
    + `w.${EARLY_AUDIO_GLOBAL}=a;`
    // In the document from the start, so that its events reach the page's listeners.
    + `document.head.appendChild(a);`
    + `var p=a.play();if(p)p.catch(function(){});`
    + `}catch(e){}})()`
}

/**
 * The element the head script started, when it holds `url` (the player then uses it as
 * its own); any other is stopped. Either way the page hands it out once only.
 */
export function takeEarlyAudio(url: string): HTMLAudioElement | null {
  const w = window as unknown as Record<string, HTMLAudioElement | undefined>
  const early = w[EARLY_AUDIO_GLOBAL]
  if (!early) return null
  w[EARLY_AUDIO_GLOBAL] = undefined
  if (url && early.src === new URL(url, location.href).href) return early
  early.pause()
  early.removeAttribute('src')
  early.load()
  return null
}
