// The page-facing bridge of the desktop shell: window.__DESKTOP_BRIDGE__. Installed in
// the page's own world before any page script, only in the top frame of the local
// origin. It relays calls to the shell's isolated world, and hears replies and events
// from it, as synchronous events of the top window (bridge_isolated.js says why); calls
// made before that world says it is there wait in a queue.
(() => {
  'use strict';
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, '__DESKTOP_BRIDGE__')) return;

  const BYTES_URL = 'app://localhost/__cantorio__/bytes/';
  // Taken before any page script runs: the way calls reach the shell's world.
  const dispatch = EventTarget.prototype.dispatchEvent;
  const PageEvent = CustomEvent;
  let ready = false;
  const pending = new Map();
  const handlers = new Map();
  const queued = [];
  let nextCall = 1;

  const send = (cmd, args) =>
    new Promise((resolve, reject) => {
      let body;
      try {
        body = JSON.stringify({ cmd: String(cmd), args: args === undefined || args === null ? {} : args });
      } catch (e) {
        reject(e);
        return;
      }
      const id = nextCall++;
      pending.set(id, { resolve, reject });
      const message = { id, body };
      if (ready) post(message);
      else queued.push(message);
    });

  const post = ({ id, body }) => {
    dispatch.call(window, new PageEvent('cantorio-bridge-call', { detail: `${id}:${body}` }));
  };

  const settle = async (id, text) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    let reply;
    try {
      reply = JSON.parse(text);
    } catch {
      call.reject(String(text));
      return;
    }
    if (!reply.ok) {
      call.reject(reply.error);
      return;
    }
    if (typeof reply.bytes === 'string') {
      // Raw bytes come once, by token, from the local origin.
      try {
        const response = await fetch(BYTES_URL + reply.bytes, { cache: 'no-store', referrerPolicy: 'same-origin' });
        if (!response.ok) throw new Error('bytes unavailable');
        call.resolve(new Uint8Array(await response.arrayBuffer()));
      } catch (e) {
        call.reject(String((e && e.message) || e));
      }
      return;
    }
    call.resolve(reply.value === undefined ? null : reply.value);
  };

  const deliver = (text) => {
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    if (!message || !Array.isArray(message.ids)) return;
    for (const id of message.ids) {
      const handler = handlers.get(id);
      if (!handler) continue;
      try {
        handler({ event: message.event, id, payload: message.payload });
      } catch (e) {
        console.error(e);
      }
    }
  };

  window.addEventListener(
    'message',
    (e) => {
      if (ready || e.source !== window || !e.data || e.data.cantorioBridge !== 1) return;
      e.stopImmediatePropagation();
      ready = true;
      for (const message of queued.splice(0)) post(message);
    },
    true,
  );

  // Replies "r<id>:<reply>" and events "e:<event>" from the shell's world.
  window.addEventListener(
    'cantorio-bridge-answer',
    (e) => {
      const text = e.detail;
      if (typeof text !== 'string') return;
      if (text.startsWith('e:')) {
        deliver(text.slice(2));
        return;
      }
      const colon = text.indexOf(':');
      if (text[0] !== 'r' || colon < 2) return;
      settle(Number(text.slice(1, colon)), text.slice(colon + 1));
    },
    true,
  );

  const bridge = {
    invoke(cmd, args) {
      return send(cmd, args);
    },
    async listen(event, handler) {
      if (typeof handler !== 'function') throw new TypeError('listen: handler must be a function');
      const id = await send('plugin:event|listen', { event });
      handlers.set(id, handler);
      return async () => {
        handlers.delete(id);
        await send('plugin:event|unlisten', { event, eventId: id });
      };
    },
    open(options) {
      return send('plugin:dialog|open', { options: options === undefined || options === null ? {} : options });
    },
  };
  Object.defineProperty(window, '__DESKTOP_BRIDGE__', {
    value: Object.freeze(bridge),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
