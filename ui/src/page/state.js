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
};
