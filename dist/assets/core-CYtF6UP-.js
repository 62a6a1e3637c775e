// The host's global page object, reached through one place so every bundle fails the same way when a
// page is opened outside the program (a plain browser tab has no host).
const host = () => (typeof window !== 'undefined' ? window.__FINWHIRL__ : undefined);

export const hasHost = () => !!host();

// Runs one of the program's named commands; rejects with a text, as the host does.
export function invoke(command, args = {}) {
  const api = host();
  if (!api || typeof api.invoke !== 'function') return Promise.reject('host unavailable');
  try {
    return Promise.resolve(api.invoke(command, args));
  } catch (err) {
    return Promise.reject(String(err));
  }
}

// Calls a framework facility by area and operation (checked by the host against the capability).
export function frameworkInvoke(area, op, args = {}) {
  const api = host();
  if (!api || !api.core || typeof api.core.invoke !== 'function') return Promise.reject('host unavailable');
  try {
    return Promise.resolve(api.core.invoke(area, op, args));
  } catch (err) {
    return Promise.reject(String(err));
  }
}

export { host };
