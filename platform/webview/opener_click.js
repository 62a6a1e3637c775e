// Links meant for a new window (target "_blank", or any link with Ctrl or Shift held) open in the
// system's handler for their scheme, not inside the web view. The listener sits on the window in
// the bubbling phase, so the page's own handlers see the click first and may claim it.
(() => {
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
