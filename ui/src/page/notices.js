// When the owner gets a desktop notification: once when the business has
// stopped being watched for longer than a grace time (a restart of the bridge
// alarms nobody), and once when it is watched again after such a notice.
//
// `nextNotice` is the whole rule, a pure function: it folds one observation
// of the screen into the record of what came before and says which notice,
// if any, is due now. The caller owns the record, the clock and the sending.

// A danger verdict or an unresponsive bridge: nothing is watched.
export const DOWN_TONE = 'danger';
// Only a fully watched business counts as back; attention and unknown states
// in between neither start nor end an outage.
export const UP_TONE = 'ok';

export const NO_OUTAGE = Object.freeze({ downSince: null, announced: false });

// `state`: { downSince: ms of the first danger of this outage or null,
//            announced: whether this outage has had its notice }.
// `seen`:  { tone, at: ms on a monotonic clock, looking: the window is
//            visible and focused, so the owner sees the screen itself }.
// Returns { state, notice: 'stopped' | 'back' | null }.
export function nextNotice(state, seen, graceMs) {
  if (seen.tone === DOWN_TONE) {
    const downSince = state.downSince ?? seen.at;
    if (state.announced || seen.at - downSince <= graceMs) return { state: { ...state, downSince }, notice: null };
    // Seen on the screen counts as told: no notice later for the same outage.
    return { state: { downSince, announced: true }, notice: seen.looking ? null : 'stopped' };
  }
  if (seen.tone === UP_TONE) {
    const notice = state.announced && !seen.looking ? 'back' : null;
    return { state: NO_OUTAGE, notice };
  }
  return { state, notice: null };
}

// After a sleep, the grace of an outage not yet told starts again from the wake-up: the bridge
// and the network come back later than the page does.
export function graceFromWake(state, at) {
  if (state.downSince === null || state.announced) return state;
  return { ...state, downSince: at };
}
