// The opener: addresses in the system's program for their scheme, files in the file manager.
import { host } from './core-CYtF6UP-.js';

// Hands one text argument to the host's opener; a missing opener or a throw becomes a rejection.
function callOpener(name, arg) {
  const api = host();
  if (!api || !api.opener || typeof api.opener[name] !== 'function') return Promise.reject('no opener');
  try {
    return Promise.resolve(api.opener[name](String(arg)));
  } catch (err) {
    return Promise.reject(String(err));
  }
}

export function openUrl(url) {
  return callOpener('openUrl', url);
}

export function revealItemInDir(path) {
  return callOpener('revealItemInDir', path);
}
