// Every text the update panel shows.

export const TEXTS = {
  checkButton: 'Buscar actualizaciones',
  checking: 'Buscando…',
  offerTitle: 'Nueva versión disponible',
  offerVersionPrefix: ' · v',
  offerNote: 'Se instalará sola de madrugada. Puedes hacerlo ahora si prefieres.',
  install: 'Instalar y reiniciar',
  retry: 'Reintentar',
  later: 'Ahora no',
  upToDate: 'Estás al día.',
  checkFailed: 'No pudimos comprobar. Revisa tu internet.',
  checkRefused: 'Encontramos una actualización, pero no pasó la comprobación de seguridad y no la instalamos.',
  downloadFailed:
    'No pudimos descargar la actualización (3 intentos). Revisa el internet del local y reintenta; la descarga empieza de nuevo.',
  installFailed: 'No se pudo instalar la actualización: ',
  giveUp:
    'La actualización quedó descargada pero no se instaló. Acepta el permiso de Windows al reintentar, o instálala desde el instalador.',
  preparing: 'Preparando la actualización…',
  installing: 'Instalando… la app se cerrará y volverá a abrir.',
  downloaded: 'Actualización descargada. Instalando…',
  downloadingUnsized: 'Descargando actualización…',
  downloading: (percent, done, total) => `Descargando… ${percent}% (${done}/${total} MB)`,
  retrySuffix: (attempt, attempts) => ` · reintento ${attempt} de ${attempts}`,
  stallInstaller:
    'La actualización se descargó pero el instalador no arrancó. Suele ser un permiso denegado o el antivirus. Reintentar es inmediato: el archivo ya está en el equipo.',
  stallDownload: 'La descarga parece detenida. Revisa tu internet: si no avanza, cortamos y reintentamos solos.',
};

// The start of a shell error text, counted in characters rather than UTF-16
// units so that a cut never splits one.
export function firstChars(text, count) {
  return Array.from(text).slice(0, count).join('');
}

export function downloadFailureText(error) {
  return `${TEXTS.downloadFailed} (${firstChars(error, 80)})`;
}

export function installFailureText(error) {
  return TEXTS.installFailed + firstChars(error, 120);
}
