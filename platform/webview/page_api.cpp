/*
 * Supplies the scripts that connect a page to the host, and the expression that carries host
 * messages back. The label script has to run before the page object, which reads the label once
 * and then deletes it. A request from the page gets a number, is kept as pending and is posted as
 * JSON through the binding; the host's reply comes in through the receive expression and settles
 * the promise with the same number. Events take the same way in but are matched by name. The click
 * script sends its links through the page object's opener.
 */
#include "platform/webview/page_api.h"

namespace webview {
namespace {

// The page object. It carries no authority: the host learns the calling window and origin from
// the engine, so a page that calls the binding directly gains nothing.
constexpr char page_object_source[] = R"JS((() => {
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

  function send(message) {
    if (typeof post !== 'function') throw new Error('the host cannot be reached from this page');
    post(JSON.stringify(message));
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
)JS";

// Links meant for a new window (target "_blank", or any link with Ctrl or Shift held) open in the
// system's handler for their scheme, not inside the web view. The listener sits on the window in
// the bubbling phase, so the page's own handlers see the click first and may claim it.
constexpr char opener_click_source[] = R"JS((() => {
  'use strict';
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const path = typeof e.composedPath === 'function' ? e.composedPath() : [e.target];
    const link = path.find((n) => n && typeof n.tagName === 'string' && n.tagName.toLowerCase() === 'a' &&
                                  typeof n.href === 'string' && n.href !== '');
    if (!link) return;
    if (!(link.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    let url;
    try { url = new URL(link.href, document.baseURI); } catch (_) { return; }
    if (!schemes.includes(url.protocol)) return;
    const api = window.__FINWHIRL__;
    if (!api) return;
    e.preventDefault();
    api.opener.openUrl(url.href).catch((err) => console.warn('open link:', err));
  });
})();
)JS";

// Puts the quoted binding name in place of each BINDING in a script, so window[BINDING] becomes a
// lookup by string literal. Letting the JSON library write the quotes and escapes keeps the script
// valid whatever characters the name holds.
std::string with_binding(std::string_view source) {
    std::string text(source);
    std::string const quoted = nlohmann::json(std::string(page_binding_name)).dump();
    std::string const marker = "BINDING";
    // The search resumes behind the text just inserted. If it resumed at the start of that text, a
    // name that itself contained the marker would be found again and again, and the loop would not
    // end.
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + quoted.size()))
        text.replace(at, marker.size(), quoted);
    return text;
}

}  // namespace

// Built on the first call and shared from then on; the initialization of a function's static is
// thread-safe. Running the script twice in one page is harmless, since it returns at once when the
// page object exists. Within it, listen tells the host about a name only for the first handler,
// and does so before storing anything, so a failed send leaves no entry and the next listen tries
// again. Removing the last handler sends unlisten. Events are handed to a copy of the handler
// list, so a handler may remove itself while it runs.
std::string const& page_object_script() {
    static std::string const script = with_binding(page_object_source);
    return script;
}

// Needs no binding name, because it reaches the host through the page object, looked up at each
// click. When that object is absent the script returns before preventDefault, and the browser
// treats the click as usual. The link is searched along the event's path, so a click on an image
// inside a link counts too. A Ctrl-click on an https link, for example, ends in an opener open_url
// request, while a plain click on a link without a _blank target stays in the page.
std::string const& opener_click_script() {
    static std::string const script = opener_click_source;
    return script;
}

// For the label main this gives window.__finwhirlLabel = "main"; and a line break. The label is
// written as a JSON string, so quotes or backslashes in it cannot end the literal early. Non-ASCII
// characters are escaped, and invalid UTF-8 is replaced instead of making dump throw.
std::string page_label_script(std::string const& label) {
    return "window.__finwhirlLabel = " + nlohmann::json(label).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) +
           ";\n";
}

// Makes one expression that hands a message to the page object's receive function. The message
// becomes an object literal, not a string, so the page has nothing to parse.
std::string page_receive_expression(Json const& message) {
    // ASCII-only JSON is a valid script literal whatever the message holds.
    std::string const literal = message.dump(-1, ' ', true, Json::error_handler_t::replace);
    // The test for the object makes this a no-op in a page where the page object has not been
    // installed, instead of a script error. Wrapping it in a function keeps o out of the page's
    // globals.
    return "(() => { const o = window.__FINWHIRL__; if (o) o.__receive(" + literal + "); })()";
}

}  // namespace webview
