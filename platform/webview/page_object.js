// The page object. It carries no authority: the host learns the calling window and origin from
// the engine, so a page that calls the binding directly gains nothing. The host writes the
// binding's quoted name over the one placeholder below.
(() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__FINWHIRL__')) return;
  const post = window[BINDING];
  const currentLabel = typeof window.__finwhirlLabel === 'string' ? window.__finwhirlLabel : '';
  try { delete window.__finwhirlLabel; } catch (_) {}

  const textOf = (e) => (e && typeof e.message === 'string') ? e.message : String(e);
  const pending = new Map();
  const listeners = new Map();  // event name -> Map(listener id -> handler)
  let nextId = 1;
  let nextListener = 1;

  // The host reads well-formed text only: a lone surrogate (half an emoji cut off) becomes U+FFFD.
  const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;
  const wellFormed = (text) => text.replace(loneSurrogate, '\uFFFD');
  function wellFormedValue(key, value) {
    if (typeof value === 'string') return wellFormed(value);
    if (value === null || typeof value !== 'object' || Array.isArray(value)) return value;
    const keys = Object.keys(value);
    if (keys.every((k) => wellFormed(k) === k)) return value;
    const copy = {};
    for (const k of keys) copy[wellFormed(k)] = value[k];
    return copy;
  }
  function send(message) {
    if (typeof post !== 'function') throw new Error('the host cannot be reached from this page');
    post(JSON.stringify(message, wellFormedValue));
  }
  function request(message) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        send(Object.assign({ id }, message));
      } catch (e) {
        pending.delete(id);
        reject(textOf(e));
      }
    });
  }
  const argsOf = (args) => (args === undefined ? {} : args);
  function invoke(command, args) {
    return request({ kind: 'cmd', name: String(command), args: argsOf(args) });
  }
  function coreInvoke(area, op, args) {
    return request({ kind: 'fw', area: String(area), op: String(op), args: argsOf(args) });
  }

  function unlisten(name, id) {
    const handlers = listeners.get(String(name));
    if (!handlers || !handlers.delete(id)) return;
    if (handlers.size === 0) {
      listeners.delete(String(name));
      try { send({ kind: 'unlisten', event: String(name) }); } catch (_) {}
    }
  }
  function listen(name, handler) {
    if (typeof handler !== 'function') return Promise.reject('listen: the handler is not a function');
    name = String(name);
    let handlers = listeners.get(name);
    if (!handlers) {
      try {
        send({ kind: 'listen', event: name });
      } catch (e) {
        return Promise.reject(textOf(e));
      }
      handlers = new Map();
      listeners.set(name, handlers);
    }
    const id = nextListener++;
    handlers.set(id, handler);
    return Promise.resolve(() => unlisten(name, id));
  }
  function emitMessage(name, payload, target) {
    try {
      send({ kind: 'emit', event: String(name), payload: payload === undefined ? null : payload,
             target: target === undefined || target === null ? null : String(target) });
      return Promise.resolve();
    } catch (e) {
      return Promise.reject(textOf(e));
    }
  }

  function receive(message) {
    if (!message || typeof message !== 'object') return;
    if (message.kind === 'reply') {
      const p = pending.get(message.id);
      if (!p) return;
      pending.delete(message.id);
      if (message.ok) p.resolve(message.value === undefined ? null : message.value);
      else p.reject(String(message.error));
    } else if (message.kind === 'event') {
      const handlers = listeners.get(message.event);
      if (!handlers) return;
      for (const [id, handler] of [...handlers]) {
        try {
          handler({ event: message.event, id, payload: message.payload });
        } catch (e) {
          setTimeout(() => { throw e; });  // one failing handler must not starve the others
        }
      }
    }
  }

  function windowHandle(label) {
    const call = (op, args) => coreInvoke('window', op, Object.assign({}, args || {}, { label }));
    return Object.freeze({
      label,
      close: () => call('close'),
      destroy: () => call('destroy'),
      center: () => call('center'),
      setAlwaysOnTop: (value) => call('set_always_on_top', { value: !!value }),
      setFullscreen: (value) => call('set_fullscreen', { value: !!value }),
      isVisible: () => call('is_visible'),
      scaleFactor: () => call('scale_factor'),
      innerSize: () => call('inner_size'),
      outerSize: () => call('outer_size'),
      title: () => call('title'),
      listen: (name, handler) => listen(name, handler),
      emit: (name, payload) => emitMessage(name, payload, label),
    });
  }

  const api = {
    invoke,
    core: Object.freeze({ invoke: coreInvoke }),
    event: Object.freeze({
      listen,
      unlisten,
      emit: (name, payload) => emitMessage(name, payload, null),
      emitTo: (label, name, payload) => emitMessage(name, payload, label),
    }),
    window: Object.freeze({
      getCurrent: () => windowHandle(currentLabel),
      getByLabel: (label) => windowHandle(String(label)),
    }),
    webviewWindow: Object.freeze({
      create: (label, options) =>
        coreInvoke('webview', 'create_webview_window', Object.assign({}, options || {}, { label: String(label) }))
          .then(() => windowHandle(String(label))),
      getCurrent: () => windowHandle(currentLabel),
    }),
    app: Object.freeze({
      getName: () => coreInvoke('app', 'name'),
      getVersion: () => coreInvoke('app', 'version'),
      getIdentifier: () => coreInvoke('app', 'identifier'),
      getFrameworkVersion: () => coreInvoke('app', 'framework_version'),
    }),
    opener: Object.freeze({
      openUrl: (url) => coreInvoke('opener', 'open_url', { url: String(url) }),
      revealItemInDir: (path) => coreInvoke('opener', 'reveal_item_in_dir', { path: String(path) }),
    }),
  };
  // A page that closes itself asks for its window to be closed, as a close request from the
  // page does in a desktop web view; the browser alone would refuse it for a window it did not
  // open by script.
  if (window.top === window) window.close = () => { coreInvoke('window', 'close', {}).catch(() => {}); };

  Object.defineProperty(api, '__receive', { value: receive, enumerable: false });
  Object.defineProperty(window, '__FINWHIRL__', { value: Object.freeze(api), enumerable: false });
})();
