// Loader hooks: the page scripts in dist/ are ES modules, but dist/ carries no package.json (every
// file there is served to the pages). Node 20 detects the module syntax by itself; Node 18 (Debian
// 12's own) treats them as CommonJS unless told.
export async function load(url, context, next) {
  if (url.startsWith("file:") && url.includes("/dist/") && url.endsWith(".js")) {
    return next(url, { ...context, format: "module" });
  }
  return next(url, context);
}
