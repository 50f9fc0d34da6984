// The shell's side of the page bridge, in an isolated script world that page scripts
// and other frames cannot reach. Only this world sees the native message handler. Calls,
// replies and events cross between this world and the page-facing relay as synchronous
// events of the top window, each with one text: a call "<id>:<body>", a reply
// "r<id>:<reply>", an event "e:<event>". A message channel between the two worlds carried
// them before; each of its messages travelled through the engine's other processes first
// (measured: 8-10 ms of a call's way to the shell, the most of the presenter's key's way
// to the phones), while an event of the window reaches the other world's listener at once.
// The events add nothing the page could not do already (any script of the top frame has
// the relay), and the shell checks every call as before.
(() => {
  'use strict';
  if (window.top !== window) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.cantorio;
  if (!handler) return;
  const answer = (text) => window.dispatchEvent(new CustomEvent('cantorio-bridge-answer', { detail: text }));
  const call = async (id, body) => {
    let reply;
    try {
      reply = await handler.postMessage(String(body));
    } catch (e) {
      reply = JSON.stringify({ ok: false, error: String((e && e.message) || e) });
    }
    answer(`r${id}:${String(reply)}`);
  };
  // Registered before any page script runs.
  window.addEventListener(
    'cantorio-bridge-call',
    (e) => {
      const text = e.detail;
      if (typeof text !== 'string') return;
      const colon = text.indexOf(':');
      const id = Number(text.slice(0, colon));
      if (colon < 1 || !Number.isSafeInteger(id)) return;
      call(id, text.slice(colon + 1));
    },
    true,
  );
  // Called by the shell to hand an event to the page.
  globalThis.__cantorioDeliver = (text) => answer(`e:${String(text)}`);
  // The relay sends nothing before it hears that this world is there.
  window.postMessage({ cantorioBridge: 1 }, '*');
})();
