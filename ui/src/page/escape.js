const ENTITIES = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  "'": '&#39;',
};

// Makes any text safe inside element content and inside quoted attributes.
// Absent values become empty text rather than the words "undefined"/"null".
export function escapeHtml(text) {
  if (text === undefined || text === null) return '';
  return String(text).replace(/[&<>"']/g, (ch) => ENTITIES[ch]);
}
