import './style.css';

// The status page's entry point; the screens and the polling loop start here.
document.documentElement.dataset.page = 'ostrel';
