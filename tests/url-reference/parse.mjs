// Reads a JSON array of cases from standard input and prints, as a JSON array, what the reference
// URL parser makes of each. A case is an input string, or {"input": ..., "base": ...}.
import { URL } from "whatwg-url";
import { readFileSync } from "node:fs";

function fields(input, base) {
  try {
    const url = base === undefined ? new URL(input) : new URL(input, base);
    return {
      href: url.href,
      protocol: url.protocol,
      username: url.username,
      password: url.password,
      host: url.host,
      hostname: url.hostname,
      port: url.port,
      pathname: url.pathname,
      search: url.search,
      hash: url.hash,
      origin: url.origin,
    };
  } catch {
    return { failure: true };
  }
}

const cases = JSON.parse(readFileSync(0, "utf8"));
const results = cases.map((c) => (typeof c === "string" ? fields(c) : fields(c.input, c.base)));
process.stdout.write(JSON.stringify(results));
