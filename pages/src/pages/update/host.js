// Requests to the update host, through the native HTTP service.
import { httpFetch, invoke } from '../../native.js';

/** The body of GET base + `path` as text; the HTTP status is not looked at. */
export async function fetchFromUpdateHost(path) {
  const base = await invoke('get_update_server');
  const answer = await httpFetch(String(base ?? '') + path, { method: 'GET' });
  return answer.text();
}
