// Every sentence the status screen and the tray line show. Numbers arrive as
// numbers and are written here, so the singular-for-exactly-1 rule and the
// decimal comma stay in one place.
import { writeNumber as n } from './numbers.js';

const one = (count, singular, plural) => (count === 1 ? singular : plural);

export const JUDGE_TASKS = 'las tareas que usan el «juicio del modelo»';

export const VERDICT = {
  offline: {
    badge: 'Sin conexión',
    headline: 'Recuperando la conexión',
    detail: 'Seguimos intentándolo solos. No tienes que hacer nada.',
  },
  noCameras: {
    badge: 'Sin vigilar',
    headline: 'Falta agregar tus cámaras',
    detail: 'Agrégalas desde el panel web para empezar a cuidar el negocio.',
  },
  noDetail: {
    badge: 'En marcha',
    headline: 'Ostrel está funcionando',
    detail: 'Este equipo no reporta el detalle de las cámaras. Revísalas en el panel web.',
  },
  noneStreaming: {
    badge: 'Sin vigilar',
    headline: 'Ninguna cámara envía imagen',
    // The reason sentence keeps its plural verb after "La cámara" too.
    detail: (total, reason) => `${one(total, 'La cámara', 'Las cámaras')} ${reason}.`,
  },
  someMissing: {
    badge: 'Atención',
    headline: (missing, total) => `${n(missing)} de ${n(total)} cámaras sin imagen`,
    detail: (missing, reason) => `${one(missing, 'Una cámara', `${n(missing)} cámaras`)} ${reason}.`,
  },
  watched: {
    badge: 'Vigilando',
    headline: 'Tu negocio está vigilado',
    detail: 'Puedes cerrar esta ventana: Ostrel sigue trabajando en segundo plano.',
  },
};

export const OFFLINE_REASONS = {
  unreachable: 'no responden en la red: revisa que el grabador (DVR) esté encendido y conectado',
  auth: 'rechazan el usuario o la contraseña: revísalos en el panel web',
  no_frames:
    'conectan pero no envían imagen: revisa que el canal no esté en H.265+/H.264+, y luego el cable o un reinicio del grabador',
  rtsp_denied:
    'el grabador acepta la clave pero no autoriza el video: desbloquéalo si registró intentos fallidos y dale permiso de reproducción al usuario',
};
export const OFFLINE_REASON_OTHER = 'no están enviando imagen';

export const TITLE = {
  cameras: (count) => `Conectado · ${n(count)} ${one(count, 'cámara', 'cámaras')}`,
  noCameras: 'Conectado · sin cámaras',
  noneResponding: 'Conectado · ninguna cámara responde',
  some: (streaming, total) => `Conectado · ${n(streaming)} de ${n(total)} cámaras`,
};

export const CAMERAS = {
  label: 'Cámaras',
  configured: (count) => `${n(count)} configurada${one(count, '', 's')}`,
  none: 'Ninguna todavía',
  all: (total) => `${n(total)} con imagen`,
  some: (streaming, total) => `${n(streaming)} de ${n(total)} con imagen`,
};

export const LAST_SIGNAL = {
  label: 'Última señal',
  minutes: (m) => `Hace ${n(m)} min`,
  hours: (h) => `Hace ${n(h)} h`,
};

export const AGO = {
  moment: 'hace un momento',
  minutes: (m) => `hace ${n(m)} min`,
  hours: (h) => `hace ${n(h)} ${one(h, 'hora', 'horas')}`,
  days: (d) => `hace ${n(d)} ${one(d, 'día', 'días')}`,
};

export const images = (rate) => `${n(rate)} ${one(rate, 'imagen', 'imágenes')}`;

export const SURVEILLANCE = {
  label: 'Vigilancia',
  byObjects: 'Por objetos',
  motionOnly: 'Solo movimiento',
  noModelHint: 'Falta el detector de objetos: vas a recibir avisos de más. Reinstala Ostrel.',
  notLoadedHint: 'Este equipo no pudo cargar el detector, así que avisa por cualquier movimiento.',
};

export const SETUP = {
  label: 'Análisis',
  preparing: 'Preparando este equipo…',
  progress: (percent, done, size) => ` ${n(percent)}% (${done}/${size} MB)`,
  steps: {
    'descargando-motor': 'Paso 1 de 2: descargando el programa que analiza.',
    'instalando-motor': 'Paso 1 de 2: instalando el programa que analiza.',
    'descargando-modelo': 'Paso 2 de 2: descargando lo que le enseña a mirar.',
    verificando: 'Último paso: comprobando que analiza bien.',
  },
  stepHintTail: ` Hasta que termine, las cámaras siguen conectadas, pero ${JUDGE_TASKS} no se analizan ni pueden dar alarma. Cuando termine, este equipo lo analizará solo.`,
  failed: 'Sin preparar',
  failedHint: `Este equipo podría analizar solo, pero no pudimos prepararlo. Mientras tanto, ${JUDGE_TASKS} no se analizan ni pueden dar alarma. Se reintenta al reiniciar Ostrel.`,
};

export const ANALYSIS = {
  label: 'Análisis',
  local: 'En este equipo',
  failing: 'Fallando',
  failingHint: `El motor de este equipo está fallando: ${JUDGE_TASKS} no se analizan ni pueden dar alarma. Conviene revisarlo.`,
  probing: 'Comprobando…',
  probingHint: 'Estamos viendo si este equipo puede analizar por su cuenta. Tarda un par de minutos.',
  missing: 'No disponible en este equipo',
  missingHint: `Este equipo no tiene con qué juzgar lo que ven las cámaras, así que ${JUDGE_TASKS} no pueden dar alarma.`,
};

export const ANALYSES = {
  analysedAgo: (ago) => `Encendido. Analizó ${ago}.`,
  nothingYet: 'Encendido. Todavía no ha tenido nada que analizar.',
  couldNot: 'Encendido. Hubo cosas que analizar y este equipo no pudo con ellas: quedaron sin revisar.',
  count: (count) => `${n(count)} análisis`,
  alarm: (alarms) => {
    if (alarms === undefined) return '';
    if (alarms === 0) return ', ninguno dio la alarma';
    return `, ${n(alarms)} ${one(alarms, 'dio', 'dieron')} la alarma`;
  },
  withAgo: (count, alarm, ago) => `Encendido. ${count}${alarm}, el último ${ago}.`,
  plain: (count, alarm) => `Encendido. ${count}${alarm}.`,
};

// Every sentence of a task hint ends with a full stop and a blank, the last
// one included.
export const TASKS = {
  label: 'Tareas',
  noneAssigned: 'Ninguna asignada',
  noneAssignedHint:
    'Este equipo no ha recibido ninguna tarea que vigilar. Revisa que la cámara tenga una tarea activa y guardada.',
  notLooked: (s) => `${n(s)} ${one(s, 'tarea', 'tareas')}, sin mirar`,
  notLookedHint:
    'Tiene la tarea pero todavía no ha mirado ni una vez. Si sigue así, revisa que la cámara esté dando imagen.',
  watching: (total) => `${n(total)} ${one(total, 'tarea', 'tareas')}, vigilando`,
  unseen: (s) =>
    `${one(s, 'La tarea de presencia', `Las ${n(s)} tareas de presencia`)} todavía no se han mirado ni una vez: revisa que esa cámara esté dando imagen. `,
  nobody: 'Ahora mismo: nadie en el puesto. ',
  somebody: 'Ahora mismo: alguien en el puesto. ',
  looks: (looks) => `Ha mirado ${n(looks)} ${one(looks, 'vez', 'veces')}. `,
  likeness: (confidence, needed) =>
    `Lo más parecido a una persona que reconoce va al ${n(confidence)}%, y necesita ${n(needed)}% para contarla. Si en la cámara SÍ hay alguien, avísanos: el umbral se ajusta por regla. `,
  fires: (fires) =>
    fires === 0
      ? 'De lo que pasa en cámara todavía no ha tenido que avisar. '
      : `De lo que pasa en cámara ha avisado ${n(fires)} ${one(fires, 'vez', 'veces')}. `,
};

export const UNANALYSED = {
  label: 'Sin analizar',
  events: (count) => `${n(count)} ${one(count, 'evento', 'eventos')}`,
  hint: (reason) =>
    `Este equipo no pudo analizarlos y nadie más los revisa, así que no pueden dar alarma. ${reason}`,
  reasons: {
    no_instruction:
      'Alguna tarea llegó sin instrucción, así que el equipo no sabe qué buscar. Revisa que cada tarea tenga escrito qué vigilar.',
    unavailable:
      'El motor que analiza no estaba disponible. Si acabas de encender el equipo puede estar cargando; si sigue, conviene revisarlo.',
    no_answer: 'El motor que analiza no respondió. Conviene revisarlo.',
    busy: 'El motor estaba ocupado y no contestó a tiempo. Si pasa a menudo, el equipo tiene más trabajo del que puede atender.',
    empty_content: 'El motor contestó sin decir nada. Conviene revisarlo; el detalle está en el registro.',
    no_verdict: 'El motor devolvió algo que no se pudo leer como respuesta. Conviene revisarlo.',
    error: 'Hubo un error al analizar. El detalle está en el registro.',
  },
  otherReason: 'El detalle está en el registro.',
};

export const LOAD = {
  label: 'Carga',
  reduced: 'Ritmo reducido',
  lowered: (requested, lowered) =>
    `Este equipo no sostiene ${requested} por segundo, así que se bajó a ${lowered}. Sigue vigilando, con algo menos de detalle.`,
  lagging: (requested, achieved) =>
    `Este equipo no está sosteniendo ${requested} por segundo: va a ${achieved}. Sigue vigilando, con algo menos de detalle.`,
  hotGpu: 'GPU caliente',
  hot: (degrees) => `La tarjeta está a ${n(degrees)} °C y bajó su velocidad por calor. Revisa la ventilación.`,
  hotNoTemperature: 'La tarjeta bajó su velocidad por calor. Revisa la ventilación.',
};
