// Host and page-to-page events over the global page object.
import { host } from './core-CYtF6UP-.js';

// Resolves with a function that stops listening; the handler gets the payload alone.
export function listen(name, handler) {
  const api = host();
  if (!api || !api.event || typeof api.event.listen !== 'function') return Promise.resolve(() => {});
  try {
    return Promise.resolve(api.event.listen(name, (message) => handler(message ? message.payload : null)))
      .catch(() => () => {});
  } catch (_) {
    return Promise.resolve(() => {});
  }
}

// To every window; a failed emit is reported as a rejection, never thrown.
export function emit(name, payload) {
  const api = host();
  try {
    if (api && api.event && typeof api.event.emit === 'function') return Promise.resolve(api.event.emit(name, payload));
    if (api && api.core && typeof api.core.emit === 'function') return Promise.resolve(api.core.emit(name, payload));
  } catch (err) {
    return Promise.reject(String(err));
  }
  return Promise.reject('no event facility');
}

export function emitTo(label, name, payload) {
  const api = host();
  try {
    if (api && api.event && typeof api.event.emitTo === 'function') return Promise.resolve(api.event.emitTo(label, name, payload));
  } catch (err) {
    return Promise.reject(String(err));
  }
  return emit(name, payload);
}
