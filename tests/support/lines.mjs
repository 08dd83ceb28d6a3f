// A child's output stream as whole lines: a line split across two reads arrives once, whole.

export function onLines(stream, onLine) {
  let partial = '';
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => {
    partial += chunk;
    const parts = partial.split('\n');
    partial = parts.pop();
    for (const line of parts) onLine(line);
  });
}

// The lines of a stream, kept in an array that grows as they come.
export function collectLines(stream) {
  const lines = [];
  onLines(stream, (line) => lines.push(line));
  return lines;
}
