// The opener: addresses in the system's program for their scheme, files in the file manager.
import { host } from './core-CYtF6UP-.js';

export function openUrl(url) {
  const api = host();
  if (!api || !api.opener || typeof api.opener.openUrl !== 'function') return Promise.reject('no opener');
  try {
    return Promise.resolve(api.opener.openUrl(String(url)));
  } catch (err) {
    return Promise.reject(String(err));
  }
}

export function revealItemInDir(path) {
  const api = host();
  if (!api || !api.opener || typeof api.opener.revealItemInDir !== 'function') return Promise.reject('no opener');
  try {
    return Promise.resolve(api.opener.revealItemInDir(String(path)));
  } catch (err) {
    return Promise.reject(String(err));
  }
}
