// Windows of the program as seen from a page: the page's own window, another by label, and new
// web-view windows with a page of the app.
import { host } from './core-CYtF6UP-.js';

export function currentWindow() {
  const api = host();
  try {
    if (api && api.window && typeof api.window.getCurrent === 'function') return api.window.getCurrent();
  } catch (_) { /* no framework window facility */ }
  return null;
}

export function windowByLabel(label) {
  const api = host();
  try {
    if (api && api.window && typeof api.window.getByLabel === 'function') return api.window.getByLabel(label);
  } catch (_) { /* no framework window facility */ }
  return null;
}

// Opens a window with one of the app's pages; `url` must be relative (a page of this origin).
export function createWindow(label, options) {
  const api = host();
  if (!api || !api.webviewWindow || typeof api.webviewWindow.create !== 'function') {
    return Promise.reject('no window facility');
  }
  try {
    return Promise.resolve(api.webviewWindow.create(label, options));
  } catch (err) {
    return Promise.reject(String(err));
  }
}

// Closes the page's own window; the browser's window.close() is the fallback when the framework
// cannot (it ignores windows that no script opened, so the framework's close comes first).
export async function closeCurrent() {
  const me = currentWindow();
  try {
    if (me && typeof me.close === 'function') {
      await me.close();
      return;
    }
  } catch (_) { /* fall back below */ }
  window.close();
}
