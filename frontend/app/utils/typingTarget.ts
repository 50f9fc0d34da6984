// Whether a key belongs to what has the focus: a field being typed in, or an open dialog.
// Pages that take typed hymn numbers (the finder, the order of service) leave such keys alone.

/** A field that takes typed text (or a choice by keys). */
export function isEditable(el: Element | null): boolean {
  if (!el) return false
  const tag = el.tagName
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || (el as HTMLElement).isContentEditable
}

/** A dialog of the page is open: its keys are its own. */
export function dialogOpen(): boolean {
  return document.querySelector('[role="dialog"]:not([data-state="closed"]), [role="alertdialog"]:not([data-state="closed"]), dialog[open]') != null
}
