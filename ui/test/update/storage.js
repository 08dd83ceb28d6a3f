// Stand-ins for the page's local storage: a working one, one that throws, and
// one that reads but cannot write.

export function memoryStorage(entries = {}) {
  const map = new Map(Object.entries(entries));
  return {
    map,
    getItem: (key) => (map.has(key) ? map.get(key) : null),
    setItem: (key, value) => void map.set(key, String(value)),
  };
}

export function throwingStorage() {
  const fail = () => {
    throw new Error('SecurityError: storage is disabled');
  };
  return { getItem: fail, setItem: fail };
}

export function readOnlyStorage(entries = {}) {
  const storage = memoryStorage(entries);
  storage.setItem = () => {
    throw new Error('QuotaExceededError');
  };
  return storage;
}
