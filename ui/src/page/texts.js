// Every text the page's own screens show or send to the tray, in one place.

export const BRAND = 'Ostrel';
export const DEFAULT_PLACE = 'Tu negocio';
export const VERSION_PREFIX = 'v';
export const LABEL_SEPARATOR = ' · ';

export const LOADING = 'Preparando todo…';

export const OFFLINE = {
  starting: {
    tone: 'warn',
    eyebrow: 'Iniciando',
    title: 'Estamos iniciando',
    body: 'Un momento mientras encendemos todo.',
    tray: 'Iniciando…',
  },
  unresponsive: {
    tone: 'danger',
    eyebrow: 'Sin responder',
    title: 'El servicio no responde',
    body: 'Ostrel no está funcionando en este equipo. Cierra la aplicación desde la bandeja y vuelve a abrirla; si sigue igual, reinicia el computador.',
    tray: 'Servicio sin responder',
  },
};

export const TRAY_RECONNECTING = 'Reconectando…';

export const PAIRING = {
  tray: 'Sin vincular',
  trayTone: 'warn', // the owner has something to do
  title: 'Conecta tu negocio',
  lead: 'Ingresa el código de 6 dígitos que ves en tu panel de Ostrel.',
  placeholder: '••••••',
  codeLabel: 'Código de 6 dígitos',
  connect: 'Conectar',
  connecting: 'Conectando…',
  badLength: 'El código tiene 6 dígitos.',
  failed: 'No pudimos conectar. Intenta de nuevo.',
  unreachable: 'No pudimos conectar. Revisa tu internet.',
};
