import './style.css';
import { showLoadingScreen, startPolling } from './page/index.js';

// The update side, when present, registers its panel and schedule with
// setUpdateHooks as it loads, before the first poll.
import.meta.glob('./update/index.js', { eager: true });

showLoadingScreen();
startPolling();
