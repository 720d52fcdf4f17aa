// Compares the program's URL parser with the reference parser: the hand-picked cases of
// cases.json plus a few thousand inputs generated around the schemes that the program reads
// (tarova-didi, http, https). Usage: node compare.mjs PATH-TO-url_fields [GENERATED-COUNT]
// Exits 1 on any difference. Inputs whose domain our parser refuses as needing IDNA mapping are
// outside what the program parses; they are counted, not compared.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const tool = process.argv[2];
const generatedCount = Number(process.argv[3] ?? 4000);
if (!tool) {
  console.error("usage: node compare.mjs PATH-TO-url_fields [GENERATED-COUNT]");
  process.exit(2);
}

// Small deterministic generator, so that a failure can be reproduced.
function mulberry32(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = mulberry32(0x7a2d01);
const pick = (list) => list[Math.floor(random() * list.length)];

const schemes = ["tarova-didi", "TAROVA-DIDI", "Tarova-Didi", "http", "HTTP", "https", "hTTpS",
  "tarova-didi2", "tarova.didi", "t+d", "file", "blob:https", ""];
const separators = [":", "://", ":/", ":///", "://///", ":\\\\", ":/\\", ": //", ":\t//", "://\n"];
const userinfos = ["", "", "", "user@", "u:p@", ":@", "@", "a@b@", "u%40:p@", "u:p:q@", "ü:ß@",
  "a b@", "x:@", ":y@"];
const hosts = ["app", "APP", "App", "app.evil.example", "app@evil.example", "www.tarovadidi.com",
  "127.0.0.1", "0x7f.1", "0177.0.0.1", "2130706433", "1.2.3.4.5", "256.1", "1.2.3.256", "0",
  "99999999999", "0x", "0xg", "1..2", "[::1]", "[::ffff:1.2.3.4]", "[1:2::3]", "[0:0:1::]",
  "[1:2:3:4:5:6:7:8]", "[::1.2.3]", "[", "[::1", "a]b", "", "a%20b", "%41pp", "ex ample",
  "a^b", "a|b", "a<b", "exa%2Emple", "a..b", "a.", ".", "app%00", "a%zz", "a%", "a_b",
  "a*b", "a~b", "a!b", "a$b", "a'b", "a(b)", "a,b", "a;b", "a=b", "a+b", "a&b", "a{b}", "a`b",
  "a\"b", "%5B::1%5D", "app:", "app:80", "app:443", "app:0080", "app:65535", "app:65536",
  "app:x", "app:8080", "app:-1", "[::1]:99"];
const paths = ["", "", "/", "/a", "/a/b", "/a/../b", "/./c", "/%2e%2E/d", "/.%2e/e", "//x",
  "/\\x", "\\x", "/a b", "/ü", "/%zz", "/{}^`|", "/..", "/a/.", "/a/..", "/C:/x", "/C|/x",
  "x/y", "..", ".", "/a\\b", "/%2F/", "/\"<>", "/a#", "/a?", "/a;b=c", "/é/%C3%A9",
  "/\u0001\u007f", "/a\u00a0b", "/☃", "/a/./../..", "/docs", "/translate", "/image"];
const queries = ["", "", "", "?", "?x=1", "?a b'\"<>", "?ü", "??", "?a=1&b=2", "?#", "?%",
  "?`{}", "?next=tarova-didi://app/x"];
const fragments = ["", "", "", "#", "#top", "# x`<>", "#ü#", "##", "#a b", "#\"", "#%zz"];
const noise = ["", "", "", "", " ", "\t", "\n", "\u0000", "\u001f", "  ", "\r\n"];

function insertNoise(s) {
  if (random() < 0.85 || s.length === 0) return s;
  const at = Math.floor(random() * s.length);
  return s.slice(0, at) + pick(["\t", "\n", "\r"]) + s.slice(at);
}

function structured() {
  const text = pick(schemes) + pick(separators) + pick(userinfos) + pick(hosts) + pick(paths) +
    pick(queries) + pick(fragments);
  return pick(noise) + insertNoise(text) + pick(noise);
}

const alphabet = ["a", "p", "A", "0", "1", "9", ":", "/", "\\", "?", "#", "@", "[", "]", "%",
  "2e", ".", " ", "x", "ü", "-", "+", "|", "^", "'", "\"", "<", ">", "`", "{", "~", "&", "="];
function scrambled() {
  let s = pick(["tarova-didi:", "http:", "https:", "TAROVA-DIDI://", "https://", "tarova-didi://"]);
  const n = 1 + Math.floor(random() * 14);
  for (let i = 0; i < n; i += 1) s += pick(alphabet);
  return s;
}

const bases = ["https://www.tarovadidi.com/a/b?q#f", "tarova-didi://app/x/y", "tarova-didi:opaque",
  "http://u:p@h:8080/p/q/", "file:///C:/dir/file"];
const relatives = ["", "?z", "#z", "c", "../c", "../../../c", "/c", "//other/c", "\\\\other\\c",
  "tarova-didi:rel", "https:c", "http:c", ".", "..", "./.", "C|/d", "/C:/d", "?", "#", "%2e/x"];
function relative() {
  return { input: pick(relatives) + (random() < 0.3 ? pick(paths) : ""), base: pick(bases) };
}

const cases = JSON.parse(readFileSync(join(here, "cases.json"), "utf8"));
for (let i = 0; i < generatedCount; i += 1) {
  const r = random();
  cases.push(r < 0.6 ? structured() : r < 0.85 ? scrambled() : relative());
}

const input = JSON.stringify(cases);
const run = (command, args) =>
  JSON.parse(execFileSync(command, args, { input, maxBuffer: 256 * 1024 * 1024 }).toString());
const ours = run(tool, []);
const reference = run(process.execPath, [join(here, "parse.mjs")]);

const fieldNames = ["href", "protocol", "username", "password", "host", "hostname", "port",
  "pathname", "search", "hash", "origin"];
let compared = 0;
let unsupported = 0;
const differences = [];
cases.forEach((c, i) => {
  const mine = ours[i];
  const theirs = reference[i];
  if (mine.unsupported) {
    unsupported += 1;
    if (theirs.failure === undefined && !/^(https?|ftp|wss?|file):$/.test(theirs.protocol)) {
      differences.push({ case: c, ours: mine, reference: theirs });
    }
    return;
  }
  compared += 1;
  if (Boolean(mine.failure) !== Boolean(theirs.failure)) {
    differences.push({ case: c, ours: mine, reference: theirs });
    return;
  }
  if (mine.failure) return;
  const differing = fieldNames.filter((f) => mine[f] !== theirs[f]);
  if (differing.length > 0) differences.push({ case: c, differing, ours: mine, reference: theirs });
});

for (const d of differences.slice(0, 40)) console.log(JSON.stringify(d));
const refused = ours.filter((o) => o.failure).length;
console.log(`url reference: ${cases.length} cases, ${compared} compared (${refused} of them not ` +
  `URLs), ${unsupported} outside (IDNA), ${differences.length} differences`);
console.log(`${compared - differences.length} passed, ${differences.length} failed`);
process.exit(differences.length === 0 ? 0 : 1);
