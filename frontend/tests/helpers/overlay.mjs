// What the live stream overlay (/transmision) shows, read in the page the same way in every
// engine's tests: its content's kind, the verse's label, the lines, the lit word and its
// colour, the page's backgrounds, and whether the block keeps within the 5 % safe area.
// A plain function, so each driver passes it to its page as it passes any script.
export function readOverlay() {
  const block = document.querySelector('.overlay-block')
  const lit = document.querySelector('.overlay-word.is-lit')
  const box = block?.getBoundingClientRect()
  const w = window.innerWidth
  const h = window.innerHeight
  return {
    kind: document.querySelector('[data-testid=overlay]')?.dataset.content ?? null,
    label: document.querySelector('[data-testid=overlay-label]')?.textContent.trim() ?? null,
    lines: [...document.querySelectorAll('.overlay-line')].map((p) => p.textContent.replace(/\s+/g, ' ').trim()),
    lit: lit?.textContent ?? null,
    litColor: lit ? getComputedStyle(lit).color : null,
    backgrounds: [document.documentElement, document.body, document.querySelector('[data-testid=overlay]')]
      .map((el) => (el ? getComputedStyle(el).backgroundColor : null)),
    inSafeArea: box ? box.left >= w * 0.05 - 1 && box.right <= w * 0.95 + 1 && box.top >= h * 0.05 - 1 && box.bottom <= h * 0.95 + 1 : null,
    fading: !!document.querySelector('.overlay-fade-enter-active, .overlay-fade-leave-active'),
  }
}

/** What a page at rest with the sung word `word` lit must read, in any engine. */
export function expectedAt(word) {
  return { kind: 'words', lit: word, litColor: 'rgb(255, 213, 74)', backgrounds: ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)'], inSafeArea: true, fading: false }
}
