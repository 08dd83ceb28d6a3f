// A version as the bridge or the updater writes it, without the "v" that
// some writers put in front: the screens add their own.
export function bareVersion(text) {
  return text.trim().replace(/^v(?=\d)/i, '');
}
