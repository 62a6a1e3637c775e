// Page diagnostics into the host's debug log: lines are batched and sent with "diag_log", each with a
// level prefix ("I|", "W|", "E|"). The host drops everything up to the first "|", so info lines carry
// a prefix too and keep any "|" of their own.
import { invoke } from './core-CYtF6UP-.js';

const MAX_BATCH = 20;
const FLUSH_MS = 1500;
const MAX_LINE = 600;
const MAX_QUEUE = 200;

const queue = [];
let timer = 0;
let tag = 'page';

// One line per entry: control characters would break the host's line format.
function clean(text) {
  const s = String(text).replace(/[\u0000-\u001f\u007f]/g, ' ');
  return s.length > MAX_LINE ? s.slice(0, MAX_LINE) + '…' : s;
}

export function flush() {
  if (timer) { clearTimeout(timer); timer = 0; }
  if (!queue.length) return Promise.resolve();
  const lines = queue.splice(0, queue.length);
  return invoke('diag_log', { lines }).catch(() => {});
}

function push(level, text) {
  if (queue.length >= MAX_QUEUE) queue.shift();
  queue.push(`${level}|${tag}: ${clean(text)}`);
  if (queue.length >= MAX_BATCH) flush();
  else if (!timer) timer = setTimeout(flush, FLUSH_MS);
}

export const info = (text) => push('I', text);
export const warn = (text) => push('W', text);
export const error = (text) => push('E', text);

// Names the page in its lines and sends uncaught errors to the log.
export function initDiag(pageTag) {
  tag = clean(pageTag || 'page');
  window.addEventListener('error', (e) => error(`${e.message || 'error'} @${e.filename || '?'}:${e.lineno || 0}`));
  window.addEventListener('unhandledrejection', (e) => {
    const r = e.reason;
    error(`unhandled: ${r && r.message ? r.message : String(r)}`);
  });
  window.addEventListener('pagehide', () => { flush(); });
}
