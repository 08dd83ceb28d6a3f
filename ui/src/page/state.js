// The page's one state record, reached only from the page's script thread.
export const page = {
  screen: 'loading', // 'loading' | 'offline' | 'connect' | 'status'
  failures: 0,
  pollTimer: null,
  lastDocument: null,
  markup: null, // what the last draw put into #app
  focusAfterDraw: '', // id of an element that could not take the focus back
  updateScheduleStarted: false,
  outage: { downSince: null, announced: false }, // see notices.js
  announced: '', // what the live region last said
  lastPollTick: null, // { wall, mono } when the poll timer last fired (wake.js)
  lastStatus: null, // the last document received, whichever screen it brought
  lastStatusAt: 0, // wall-clock ms when it came
  screenMarkup: null, // the current screen's markup, drawn or kept behind the support details
  support: null, // the support details while they are open (support/view.js)
};
