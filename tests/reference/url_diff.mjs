// Differential test of the URL parser against the reference implementation (whatwg-url on node).
// usage: node url_diff.mjs PATH/TO/url_probe [--verbose]
// Feeds tests/reference/url_corpus.txt plus deterministic mutations of it to both, without a base and against
// each of BASES, and compares every component, success against failure, and the failure category where the
// reference lets us infer it. Then runs the URL API's setters (the parser's state overrides) on a sample of the
// corpus with SETTER_VALUES and their mutations. Exit 0 when they agree, 1 on a difference, 77 when
// node_modules is missing.
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
if (!existsSync(join(here, "node_modules", "whatwg-url"))) {
  console.log("SKIP: tests/reference/node_modules is missing; run scripts/install-deps (npm ci in tests/reference)");
  process.exit(77);
}
const require = createRequire(import.meta.url);
const { URL: RefURL } = require("whatwg-url");

const probe = process.argv[2];
const verbose = process.argv.includes("--verbose");
if (!probe || !existsSync(probe)) {
  console.error("usage: node url_diff.mjs PATH/TO/url_probe");
  process.exit(2);
}

const BASES = [
  null,
  "https://wendro.test/app/channels/42?x=1#frag",
  "http://user:pw@example.com:8080/a/b/c?q",
  "file:///C:/dir/file.txt",
  "file://host/share/x",
  "wendro://channel/42",
  "non-special://h/a/b",
  "mailto:someone@example.com",
  "sc:opaque?q#f",
];
const FIELDS = ["href", "protocol", "username", "password", "host", "hostname", "port", "pathname", "search", "hash", "origin"];

// Intentional differences, each with its reason. A predicate gets (input, base, ours, reference).
const astral = /[\u{10000}-\u{10FFFF}]/u;
const replacements = (s) => s.split("%EF%BF%BD").length - 1;
// Code points whose UTS #46 status or mapping differs between the system's ICU (Unicode 15.0) and the reference's
// tr46 (Unicode 17.0): later assignments and changed mappings (U+1E9E, Georgian capitals, Hangul fillers, ...).
// Found by sweeping every code point through both as "http://a<cp>b/" and beside right-to-left letters (the sweep
// below checks the first).
const NEWER_UNICODE = [
  // right-to-left letters added since, valid only beside other right-to-left letters
  "88f", "10940-1095f", "10d40-10d8f", "10ec2-10ec7",
  "4c0", "897", "c5c", "cdc", "10a0-10c5", "115f-1160", "17b4-17b5", "1806", "180e", "1acf-1add", "1ae0-1aeb",
  "1b4e-1b4f", "1b7f", "1c89-1c8a", "1e9e", "2061-2063", "206a-206f", "20c1", "2132", "2183", "2427-2429", "2b96",
  "3164", "31e4-31e5", "a7cb-a7cf", "a7d2", "a7d4", "a7da-a7dc", "a7f1", "fbc3-fbd2", "fd90-fd91", "fdc8-fdce",
  "ffa0", "105c0-105f3", "10d69-10d6e", "10ed0-10ed8", "10efa-10efc", "11380-11389", "1138b", "1138e",
  "11390-113b5", "113b7-113c0", "113c2", "113c5", "113c7-113ca", "113cc-113d5", "113d7-113d8", "113e1-113e2",
  "116d0-116e3", "11b60-11b67", "11bc0-11be1", "11bf0-11bf9", "11db0-11ddb", "11de0-11de9", "11f5a", "13460-143fa",
  "16100-16139", "16d40-16d79", "16ea0-16eb8", "16ebb-16ed3", "16ff2-16ff6", "187f8-187ff", "18cff", "18d09-18d1e",
  "18d80-18df2", "1cc00-1ccfc", "1cd00-1ceb3", "1ceba-1ced0", "1cee0-1cef0", "1d173-1d17a", "1e5d0-1e5fa", "1e5ff",
  "1e6c0-1e6de", "1e6e0-1e6f5", "1e6fe-1e6ff", "1f6d8", "1f777-1f77a", "1f8b2-1f8bb", "1f8c0-1f8c1", "1f8d0-1f8d8",
  "1fa54-1fa57", "1fa89-1fa8a", "1fa8e-1fa8f", "1fabe", "1fac6", "1fac8", "1facd", "1fadc", "1fadf", "1fae9-1faea",
  "1faef", "1fbcb-1fbef", "1fbfa", "2b73a-2b73f", "2cea2-2cead", "2ebf0-2ee5d", "2f868", "2f874", "2f91f", "2f95f",
  "2f9bf", "323b0-33479",
].map((r) => r.split("-").map((h) => parseInt(h, 16)));
const isNewerUnicode = (cp) => NEWER_UNICODE.some(([a, b = a]) => cp >= a && cp <= b);
// RFC 3492 decoding of a punycode label body (after "xn--"); null when it is not valid punycode.
function punycodeDecode(input) {
  const base = 36, tMin = 1, tMax = 26, skew = 38, damp = 700;
  const out = [];
  let n = 128, i = 0, bias = 72;
  const d = input.lastIndexOf("-");
  for (let j = 0; j < Math.max(d, 0); ++j) out.push(input.charCodeAt(j));
  for (let k = d > 0 ? d + 1 : 0; k < input.length;) {
    const old = i;
    for (let w = 1, t = base; ; t += base) {
      if (k >= input.length) return null;
      const c = input.charCodeAt(k++);
      const digit = c - 48 < 10 ? c - 22 : c - 65 < 26 ? c - 65 : c - 97 < 26 ? c - 97 : base;
      if (digit >= base) return null;
      i += digit * w;
      const th = t <= bias ? tMin : t >= bias + tMax ? tMax : t - bias;
      if (digit < th) break;
      w *= base - th;
    }
    let delta = old === 0 ? Math.floor((i - old) / damp) : (i - old) >> 1;
    delta += Math.floor(delta / (out.length + 1));
    let kk = 0;
    for (; delta > ((base - tMin) * tMax) >> 1; kk += base) delta = Math.floor(delta / (base - tMin));
    bias = Math.floor(kk + ((base - tMin + 1) * delta) / (delta + skew));
    n += Math.floor(i / (out.length + 1));
    i %= out.length + 1;
    if (n > 0x10ffff) return null;
    out.splice(i++, 0, n);
  }
  return String.fromCodePoint(...out);
}

// The text of the input with its punycode labels decoded too, so an ASCII "xn--" label counts by what it holds.
const withDecodedLabels = (s) => s + " " + (s.match(/xn--[a-z0-9-]+/gi) || []).map((l) => {
  return punycodeDecode(l.slice(4).toLowerCase()) ?? "";
}).join(" ");
const newerUnicode = { test: (s) => Array.from(withDecodedLabels(s)).some((ch) => isNewerUnicode(ch.codePointAt(0))) };
const INTENTIONAL = [
  {
    reason: "the reference counts UTF-16 code units, not code points, when it rewinds over a userinfo with a " +
      "code point above U+FFFF, so it loses a character and inserts U+FFFD; we follow the standard's code points",
    test: (input, base, a, b) => astral.test(input) && !("failure" in a) && !("failure" in b) &&
      replacements(b.username + b.password) > replacements(a.username + a.password),
  },
  {
    reason: "the system's ICU carries the IDNA data of Unicode 15.0, the reference's tr46 that of Unicode 17.0: " +
      "code points assigned or remapped since then give other hosts (or fail here)",
    test: (input, base, a, b) => newerUnicode.test(input),
  },
];

// ---- corpus ----
function readCorpus() {
  const out = [];
  for (const line of readFileSync(join(here, "url_corpus.txt"), "utf8").split("\n")) {
    if (line === "" || line.startsWith("# ")) continue;
    out.push(line.startsWith('"') ? JSON.parse(line) : line);
  }
  return out;
}

// mulberry32: a small deterministic generator, so the mutations are the same on every run.
function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const PIECES = [
  "/", "\\", ":", "@", "?", "#", ".", "..", "%", "%2e", "%2E%2e", "%41", "%zz", "[", "]", "::", "[::1]", " ", "\t",
  "\n", "\u0000", "\u001f", "\u007f", "0x", "0", "1", "255", "256", "4294967296", "09", "xn--", "ä", "ß", "\u00ad",
  "\u200d", "\u05d0", "\u0627", "\u3002", "\uff0e", "\ufffd", "\ud83d\ude00", "C:", "C|", "localhost", "'", '"', "<",
  ">", "`", "{", "}", "^", "|", "+", "=", "&", ";", ",", "~", "!", "$", "*", "(", ")", "http:", "https://", "file:",
  "//", "///", "wendro://", "mailto:", "-", "_", "\ud83d\ude00@", "\u{11380}", "\u1c89",
];

function mutate(corpus, count, seed) {
  const r = rng(seed);
  const pick = (arr) => arr[Math.floor(r() * arr.length)];
  const cps = (s) => Array.from(s);
  const out = [];
  for (let i = 0; i < count; ++i) {
    let s = cps(pick(corpus));
    const steps = 1 + Math.floor(r() * 3);
    for (let k = 0; k < steps; ++k) {
      const pos = Math.floor(r() * (s.length + 1));
      switch (Math.floor(r() * 7)) {
        case 5: s.splice(pos, 0, String.fromCharCode(Math.floor(r() * 128))); break;  // any ASCII character
        case 0: s.splice(pos, 0, ...cps(pick(PIECES))); break;  // insert a piece
        case 1: if (s.length) s.splice(Math.min(pos, s.length - 1), 1); break;  // delete a code point
        case 2: if (s.length) s[Math.min(pos, s.length - 1)] = pick(cps(pick(PIECES))); break;  // replace one
        case 3: { const o = cps(pick(corpus)); s = s.slice(0, pos).concat(o.slice(Math.floor(r() * o.length))); break; }
        case 4: s = cps(s.join("").toUpperCase()); break;
        default: { const a = Math.floor(r() * s.length), b = Math.floor(r() * s.length); s.splice(pos, 0, ...s.slice(Math.min(a, b), Math.max(a, b))); }
      }
    }
    out.push(s.join(""));
  }
  return out;
}

// ---- the two implementations ----
function runProbe(inputs, base, args = base === null ? [] : ["--base", base]) {
  const res = spawnSync(probe, args, { input: inputs.map((s) => JSON.stringify(s)).join("\n") + "\n", maxBuffer: 1 << 30 });
  if (res.status !== 0) throw new Error(`url_probe exited with ${res.status}: ${res.stderr}`);
  const lines = res.stdout.toString("utf8").split("\n");
  lines.pop();
  if (lines.length !== inputs.length) throw new Error(`url_probe answered ${lines.length} lines for ${inputs.length} inputs`);
  return lines.map((l) => JSON.parse(l));
}

function runReference(input, base) {
  try {
    const u = base === null ? new RefURL(input) : new RefURL(input, base);
    const o = {};
    for (const f of FIELDS) o[f] = u[f];
    return o;
  } catch {
    return { failure: true };
  }
}

// What the failure text must be when the reference lets us tell it from the input alone.
function expectedCategory(input, base) {
  const s = input.replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, "").replace(/[\t\n\r]/g, "");
  const hasScheme = /^[A-Za-z][A-Za-z0-9+\-.]*:/.test(s);
  if (base === null && !hasScheme) return "relative URL without a base";
  if (base !== null && !hasScheme && /^(mailto|sc):/.test(base) && !s.startsWith("#")) return "relative URL without a base";
  return null;
}

const corpus = readCorpus();
// URL_DIFF_COUNT and URL_DIFF_SEED widen the search by hand; the test runs the defaults.
const inputs = corpus.concat(mutate(corpus, Number(process.env.URL_DIFF_COUNT || 4000), Number(process.env.URL_DIFF_SEED || 20261216)));
let compared = 0, differences = 0, intentional = 0, failures = 0;
const report = [];
for (const base of BASES) {
  const ours = runProbe(inputs, base);
  for (let i = 0; i < inputs.length; ++i) {
    const input = inputs[i];
    const a = ours[i], b = runReference(input, base);
    ++compared;
    let diff = null;
    if (a.error) diff = `probe could not read the input: ${a.error}`;
    else if ("failure" in a !== "failure" in b) diff = "failure" in a ? `ours fails (${a.failure}), reference parses` : "reference fails, ours parses";
    else if ("failure" in a) {
      ++failures;
      const want = expectedCategory(input, base);
      if (want && a.failure !== want) diff = `failure text "${a.failure}", expected "${want}"`;
      else if (!want && a.failure === "relative URL without a base" && /^[A-Za-z][A-Za-z0-9+\-.]*:/.test(input.trim())) diff = `failure text "${a.failure}" for an input with a scheme`;
    } else {
      const bad = FIELDS.filter((f) => a[f] !== b[f]);
      if (bad.length) diff = bad.map((f) => `${f}: ours ${JSON.stringify(a[f])} reference ${JSON.stringify(b[f])}`).join("; ");
    }
    if (!diff) continue;
    const reason = INTENTIONAL.find((x) => x.test(input, base, a, b));
    if (reason) {
      ++intentional;
      if (verbose) report.push(`intentional (${reason.reason}): ${JSON.stringify(input)} base ${base}`);
      continue;
    }
    ++differences;
    if (report.length < 60) report.push(`${JSON.stringify(input)} base ${base}: ${diff}`);
  }
}

// ---- the URL API's setters, which run the parser with a state override ----
const SETTER_VALUES = {
  protocol: ["http", "https", "wendro", "file", "ftp", "ws", "1x", "h:", "ws:x", "HTTPS", "sc", "mailto", "", "FILE", " http", "ht tp"],
  username: ["u", "a b", "a:b@c", "\u00e4", "", ":", "%41", "/?#"],
  password: ["p", "a/b", "", ":@", "\u00e4 %zz"],
  host: ["example.com", "Example.COM:8080", "a b", "[::1]", "[::1]:99", "", "b\u00fccher.de", "x:", "x:99999", ":9", "a/b",
    "a?b", "a#b", "127.1", "xn--a", "a:1x", "@h", "localhost", "[::1", "a\\b", "\u00ad", "0x7f.1", "\u05d0a", "\u00df"],
  hostname: ["example.com", "a:1", "", "b\u00fccher.de", "[::1]", "a b", "127.1", "x/y", "a#b", "%41", "localhost", "1.2.3.4.5"],
  port: ["8080", "0", "443", "80", "21", "99999", "x", "8x", "", "12/3", "-1", " 1", "65535", "1:", "\t8"],
  pathname: ["/x", "x", "a b", "/../x", "/%2e/", "?a#b", "\\a\\b", "/C|/x", "", "//x", "C:", "..", "/C:/..", "%zz", "a\tb"],
  search: ["q", "?q", "a b'", "#x", "??", "", '"<>', "\u00e4"],
  hash: ["f", "#f", "a b`", "#", "##", "", "\u00e4 <>"],
};
// Every fourth distinct href of the corpus that both parse (hosts newer than our Unicode data are left out).
const refHrefs = [...new Set(corpus.map((c) => { try { return new RefURL(c).href; } catch { return null; } }).filter(Boolean))]
  .filter((_, i) => i % 4 === 0);
const parsedByUs = runProbe(refHrefs, null);
const setterUrls = refHrefs.filter((_, i) => !("failure" in parsedByUs[i]));
let setterComparisons = 0;
for (const [name, values] of Object.entries(SETTER_VALUES)) {
  const pool = values.concat(mutate(values.filter((v) => v), 40, 7 + name.length));
  const pairs = [];
  for (const u of setterUrls) for (const v of pool) pairs.push([u, v]);
  const ours = runProbe(pairs.map((p) => JSON.stringify(p)), null, ["--set", name]);  // each line a JSON array
  pairs.forEach(([u, v], i) => {
    const ref = new RefURL(u);
    ref[name] = v;
    ++setterComparisons;
    const bad = FIELDS.filter((f) => ours[i][f] !== ref[f]);
    if (!bad.length) return;
    ++differences;
    if (report.length < 60) report.push(`setter ${name} = ${JSON.stringify(v)} on ${u}: ` + bad.map((f) => `${f}: ours ${JSON.stringify(ours[i][f])} reference ${JSON.stringify(ref[f])}`).join("; "));
  });
}

// ---- every code point in a host: the UTS #46 options and ICU's data against the reference ----
const sweep = [];
for (let cp = 0x80; cp < 0x40000; cp += cp < 0x10000 ? 1 : 5) if (cp < 0xd800 || cp > 0xdfff) sweep.push(cp);
const sweepOurs = runProbe(sweep.map((cp) => `http://a${String.fromCodePoint(cp)}b/`), null);
sweep.forEach((cp, i) => {
  let ref = null;
  try { ref = new RefURL(`http://a${String.fromCodePoint(cp)}b/`).href; } catch {}
  if ((sweepOurs[i].href ?? null) === ref || isNewerUnicode(cp)) return;
  ++differences;
  if (report.length < 60) report.push(`host code point U+${cp.toString(16).toUpperCase()}: ours ${sweepOurs[i].href ?? sweepOurs[i].failure} reference ${ref ?? "failure"}`);
});

for (const line of report) console.log(line);
console.log(`url_diff: ${inputs.length} inputs x ${BASES.length} bases = ${compared} comparisons, ${failures} agreed failures, ${intentional} intentional differences; ${setterComparisons} setter comparisons on ${setterUrls.length} URLs; ${sweep.length} host code points; ${differences} differences`);
process.exit(differences ? 1 : 0);
