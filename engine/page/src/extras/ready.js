// Work a tool does from page load on (checks every minute, the floating pet): run once the
// page's registry is up, with a tool's usual context. Nothing happens outside a page.
export function onPageReady(fn) {
  if (typeof window === 'undefined' || typeof document === 'undefined') return;
  const tryStart = () => {
    const ctx = window.MindAtlas?.tools?.args?.();
    if (!ctx?.app) return false;
    try {
      fn(ctx);
    } catch (err) {
      console.error('Mind Atlas extra failed to start:', err);
    }
    return true;
  };
  const poll = setInterval(() => tryStart() && clearInterval(poll), 250);
}
