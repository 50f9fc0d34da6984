// Native tooltips (the `title` attribute) only where a pointer can hover over a button. On a
// touch screen a title shows up under the finger and stays there after its button changed
// (muted, the projection stopped, the presenter left for the finder), naming what the
// button no longer is. The buttons keep their names for assistive technology (aria-label).

const canHover = ref(true)
let watching = false

function follow() {
  if (watching || import.meta.server || typeof window.matchMedia !== 'function') return
  watching = true
  const query = window.matchMedia('(hover: hover)')
  canHover.value = query.matches
  query.addEventListener('change', (e) => {
    canHover.value = e.matches
  })
}

/** `hoverTitle(text)`: the title to give a button, or none on a screen without hover. */
export function useHoverTitle() {
  follow()
  return (text: string): string | undefined => (canHover.value ? text : undefined)
}
