// The shell's side of the page bridge, in an isolated script world that page scripts
// and other frames cannot reach. Only this world sees the native message handler. It
// gives the page-facing relay one end of a private channel and carries calls, replies
// and events over it; calls come the quick way, as an event of the top window.
(() => {
  'use strict';
  if (window.top !== window) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.cantorio;
  if (!handler) return;
  const { port1, port2 } = new MessageChannel();
  const call = async (id, body) => {
    let reply;
    try {
      reply = await handler.postMessage(String(body));
    } catch (e) {
      reply = JSON.stringify({ ok: false, error: String((e && e.message) || e) });
    }
    port1.postMessage({ id, reply: String(reply) });
  };
  port1.onmessage = (m) => {
    const { id, body } = m.data || {};
    call(id, body);
  };
  // The quick way in: a call as a synchronous event of the top window, "<id>:<body>". A
  // message on the channel travels through the engine's other processes before this world
  // hears it (measured: 8-10 ms of a call's way to the shell, the most of a key's way to
  // the phones); the event reaches this listener at once. It adds nothing the page could
  // not do already (any script of the top frame has the relay), and the shell checks every
  // call as before. Registered before any page script runs, so none can come first.
  window.addEventListener(
    'cantorio-bridge-call',
    (e) => {
      const text = e.detail;
      if (typeof text !== 'string') return;
      e.stopImmediatePropagation();
      const colon = text.indexOf(':');
      const id = Number(text.slice(0, colon));
      if (colon < 1 || !Number.isSafeInteger(id)) return;
      call(id, text.slice(colon + 1));
    },
    true,
  );
  // Called by the shell to hand an event to the page.
  globalThis.__cantorioDeliver = (text) => port1.postMessage({ event: String(text) });
  window.postMessage({ cantorioBridge: 1 }, '*', [port2]);
})();
