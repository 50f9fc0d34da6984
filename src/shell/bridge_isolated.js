// The shell's side of the page bridge, in an isolated script world that page scripts
// and other frames cannot reach. Only this world sees the native message handler. It
// gives the page-facing relay one end of a private channel and carries calls, replies
// and events over it.
(() => {
  'use strict';
  if (window.top !== window) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.cantorio;
  if (!handler) return;
  const { port1, port2 } = new MessageChannel();
  port1.onmessage = async (m) => {
    const { id, body } = m.data || {};
    let reply;
    try {
      reply = await handler.postMessage(String(body));
    } catch (e) {
      reply = JSON.stringify({ ok: false, error: String((e && e.message) || e) });
    }
    port1.postMessage({ id, reply: String(reply) });
  };
  // Called by the shell to hand an event to the page.
  globalThis.__cantorioDeliver = (text) => port1.postMessage({ event: String(text) });
  window.postMessage({ cantorioBridge: 1 }, '*', [port2]);
})();
