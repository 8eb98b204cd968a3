// Small text helpers shared across the page.

// `s` as a regular expression that matches it literally.
export function escapeRegExp(s) {
  return String(s).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}
