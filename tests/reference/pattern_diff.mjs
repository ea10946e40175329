// Differential test of the URL-pattern engine against the reference implementation (urlpattern-polyfill).
// usage: node pattern_diff.mjs PATH/TO/url_probe [--verbose]
// Every pattern is compiled as the shell's origin pattern on both sides (see `reference` below for how the
// three adjustments are applied to the reference), and compared for compile success, the eight normalised
// component patterns, and the match result on every input. Exit 0 on agreement, 1 on a difference, 77 when
// node_modules is missing.
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
if (!existsSync(join(here, "node_modules", "urlpattern-polyfill"))) {
  console.log("SKIP: tests/reference/node_modules is missing; run scripts/install-deps (npm ci in tests/reference)");
  process.exit(77);
}
const { URLPattern } = await import("urlpattern-polyfill/urlpattern");

const probe = process.argv[2];
const verbose = process.argv.includes("--verbose");
if (!probe || !existsSync(probe)) {
  console.error("usage: node pattern_diff.mjs PATH/TO/url_probe");
  process.exit(2);
}

const COMPONENTS = ["protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"];

// ---- the reference side -----------------------------------------------------------------------------------

// The reference takes the constructor string whole, so the adjustments are applied to what it made of it: the
// normalised search and hash become "*" when empty, the pathname when empty or "/", and the pattern is built
// again from the eight normalised components as an init record. Normalised patterns read back as themselves,
// so this equals adjusting the text, except for texts whose component normalises to ""/"/" without being so
// (such as "/{}" or "/."); the corpus holds none of those.
function reference(text) {
  let p;
  try {
    p = new URLPattern(text);
  } catch (e) {
    return { failure: String(e.message) };
  }
  const init = {};
  for (const c of COMPONENTS) init[c] = p[c];
  if (init.search === "") init.search = "*";
  if (init.hash === "") init.hash = "*";
  if (init.pathname === "" || init.pathname === "/") init.pathname = "*";
  try {
    return { pattern: new URLPattern(init) };
  } catch (e) {
    return { failure: "re-built: " + String(e.message) };
  }
}

// ---- our side ---------------------------------------------------------------------------------------------

function run(args, lines) {
  const r = spawnSync(probe, args, { input: lines.map((l) => JSON.stringify(l)).join("\n") + "\n", maxBuffer: 1 << 28 });
  if (r.status !== 0) throw new Error(`url_probe ${args.join(" ")} failed: ${r.stderr}`);
  const out = r.stdout.toString().split("\n").filter((l) => l.length).map((l) => JSON.parse(l));
  if (out.length !== lines.length) throw new Error(`url_probe gave ${out.length} lines for ${lines.length}`);
  return out;
}

// ---- corpus -----------------------------------------------------------------------------------------------

const HAND_PATTERNS = [
  "https://wendro.test/**", "https://beta.wendro.test/**", "https://wendro.test", "https://wendro.test/",
  "https://wendro.test/*", "https://wendro.test/app", "https://wendro.test/app/*", "https://wendro.test:8443/**",
  "http{s}?://wendro.test/**", "*://wendro.test/**", "https://*.wendro.test/**", "https://:sub.wendro.test/**",
  "https://{:sub.}?wendro.test/**", "https://WENDRO.TEST/**", "https://wendro.test:443/**", "https://wendro.test:/**",
  "https://u:p@wendro.test/**", "https://u\\:p@wendro.test/**", "https://*:*@wendro.test/**", "https://u@wendro.test/**",
  "https://wendro.test/users/:id", "https://wendro.test/users/:id(\\d+)", "https://wendro.test/:a-:b",
  "https://wendro.test/(foo|bar)", "https://wendro.test/([a-c]+)", "https://wendro.test/(.)",
  "https://wendro.test/books/:id?", "https://wendro.test/files/:p+", "https://wendro.test/files/:p*",
  "https://wendro.test/*.png", "https://wendro.test/product{s}?", "https://wendro.test/{:lang/}?home",
  "https://wendro.test/a\\*b", "https://wendro.test/a?x=1", "https://wendro.test/x?q=:v", "https://wendro.test/*?q=1",
  "https://wendro.test/*#sec-*", "https://wendro.test/x#top", "https://wendro.test/x?#", "https://wendro.test/?a#b",
  "https://wendro.test/caf\u00e9 bar", "https://wendro.test/a/../b", "https://m\u00fcnchen.test/**",
  "https://[\\:\\:1]:8080/**", "https://[\\:\\:AB]/**", "https://127.0.0.1/**", "https://0x7f.1/**",
  "data\\:text/plain,*", "mailto\\:*@wendro.test", "foo://h/*", "foo://H/*", "file:///home/*", "file://*/**",
  "wss://wendro.test/**", "ws://wendro.test:80/**", "javascript\\:*",
  "https://wendro.test/:id(\\d+)/:rest*", "https://wendro.test/(\\w+)", "https://wendro.test/(\\s)",
  "https://wendro.test/(\\u0041)", "https://wendro.test/(\\u{1F600})", "https://wendro.test/([^])",
  "https://wendro.test/(a$)", "https://wendro.test/(a(?<n>b)\\k<n>)", "https://wendro.test/(a(?=b)b)",
  "https://wendro.test/(a(?!c).)", "https://wendro.test/(a{2,3})", "https://wendro.test/(a{3,2})",
  "https://wendro.test/(a{)", "https://wendro.test/(\\a)", "https://wendro.test/(*)", "https://wendro.test/(a])",
  "https://wendro.test/([z-a])", "https://wendro.test/([\\d-z])", "https://wendro.test/(\\p{L}+)",
  "https://wendro.test/(\\p{Script=Greek})", "https://wendro.test/(\\cA)", "https://wendro.test/(\\x41)",
  "https://wendro.test/(\\0)", "https://wendro.test/(\\01)", "https://wendro.test/(\\1)", "https://wendro.test/(a|)",
  "https://wendro.test/(?<x>a)", "https://wendro.test/(a(?<x>b)(?<x>c))", "https://wendro.test/(a(?i)b)",
  "https://wendro.test/(a++)", "https://wendro.test/(a(?>b))", "https://wendro.test/(\\Qa\\E)",
  "https://wendro.test/(foo", "https://wendro.test/{(?x)}", "https://wendro.test/()", "https://wendro.test/(caf\u00e9)",
  "https://wendro.test/:", "https://wendro.test/:a/:a", "https://wendro.test/{x", "https://wendro.test/{x{y}}",
  "https://wendro.test/x\\", "https://wendro.test:99999/", "https://wendro.test:8a/", "https://a b.test/",
  "ht%tp://wendro.test/", "/app/**", "", "*", "https:", "https://", "https://:8080/", "https://wendro.test:(\\d+)/**",
  "https://wendro.test/:foo{bar}", "https://wendro.test/{:foo}-x", "https://wendro.test/:\u00e9t\u00e9",
  "https://wendro.test/:$x", "https://wendro.test/:_x", "https://wendro.test/:x\u200d",
];

// Inputs for the general patterns: each pattern meets all of them.
const GENERAL_INPUTS = [
  "https://wendro.test/", "https://wendro.test", "https://wendro.test/app", "https://wendro.test/app/x/y?q=1#h",
  "https://beta.wendro.test/app", "https://x.y.wendro.test/", "http://wendro.test/app", "wss://wendro.test/x",
  "https://wendro.test:8443/", "https://wendro.test:8080/", "https://u:p@wendro.test/", "https://u@wendro.test/",
  "https://wendro.test/users/42", "https://wendro.test/users/42/posts", "https://wendro.test/users/",
  "https://wendro.test/x-y", "https://wendro.test/123", "https://wendro.test/12a", "https://wendro.test/bar",
  "https://wendro.test/abcab", "https://wendro.test/%", "https://wendro.test/books", "https://wendro.test/books/7",
  "https://wendro.test/files", "https://wendro.test/files/a/b", "https://wendro.test/img/x.png",
  "https://wendro.test/product", "https://wendro.test/products", "https://wendro.test/en/home",
  "https://wendro.test/home", "https://wendro.test/a*b", "https://wendro.test/a?x=1", "https://wendro.test/a?x=2",
  "https://wendro.test/x?q=1", "https://wendro.test/xq=1", "https://wendro.test/x#sec-2", "https://wendro.test/x#top",
  "https://wendro.test/x?#", "https://wendro.test/?a#b", "https://wendro.test/caf%C3%A9%20bar", "https://wendro.test/b",
  "https://xn--mnchen-3ya.test/", "https://[::1]:8080/", "https://[::ab]/", "https://127.0.0.1/", "data:text/plain,hi",
  "mailto:me@wendro.test", "foo://h/a/b", "foo://H/a", "file:///home/me", "file://srv/share/x", "ws://wendro.test/",
  "javascript:alert(1)", "https://wendro.test/42/a/b", "https://wendro.test/A", "https://wendro.test/aab",
  "https://wendro.test/aaa", "https://wendro.test/ab", "https://wendro.test/abb", "https://wendro.test/a",
  "https://wendro.test/%CE%B1", "https://wendro.test/x%01", "https://wendro.test/foobar", "https://wendro.test/foo-x",
  "https://wendro.test/%C3%A9t%C3%A9", "not a url", "https://wendro.test:1/", "https://%5B::1%5D/",
];

// A deterministic generator (mulberry32).
function rng(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const pick = (r, a) => a[Math.floor(r() * a.length)];

function generatedPatterns(count) {
  const r = rng(20261216);
  const protocols = ["https", "http", "*", "http{s}?", "(https|wss)", "foo", "HTTPS", ":proto", "ws{s}?", "file"];
  const hosts = ["wendro.test", "*.wendro.test", ":sub.wendro.test", "Wendro.Test", "{www.}?wendro.test",
    "xn--mnchen-3ya.test", "m\u00fcnchen.test", "[\\:\\:1]", "127.0.0.1", "(beta|dev).wendro.test", "*", "h"];
  const ports = ["", ":8080", ":443", ":80", ":(\\d+)", ":*", ":8443"];
  const paths = ["", "/", "/**", "/*", "/app", "/app/*", "/:id", "/:id(\\d+)", "/files/:p+", "/files/:p*",
    "/books/:id?", "/*.png", "/a/../b", "/caf\u00e9", "/{:lang/}?home", "/product{s}?", "/(.*)", "/:a-:b",
    "/%41", "/app/**", "/app{/}?", "/(\\w+)/*", "/x//y"];
  const searches = ["", "?", "?q=:v", "?*", "?a=1&b=*", "?x"];
  const hashes = ["", "#", "#top", "#*", "#sec-:n"];
  const out = new Set();
  while (out.size < count) {
    const path = pick(r, paths);
    let search = pick(r, searches);
    // "?" after a group, "*" or "}" would be a modifier; the search then needs a plain character before it.
    if (search && /[)*}a-z0-9]$/i.test(path) && /[)*}]$|:[a-z]+$/i.test(path)) search = "";
    out.add(`${pick(r, protocols)}://${pick(r, hosts)}${pick(r, ports)}${path}${search}${pick(r, hashes)}`);
  }
  return [...out];
}

// Regexp groups built from JavaScript syntax pieces, valid and not, to hold our translation to PCRE2 to the
// engine of node: compile success and matches must agree.
const REGEXP_INPUTS = ["/a", "/ab", "/aab", "/abab", "/b", "/1", "/12", "/a1", "/", "/abc", "/%20", "/a-b", "/A",
  "/_", "/aa", "/ba", "/a/b", "/%C3%A9", "/x", "/-", "/a%5D"].map((p) => "https://wendro.test" + p);
function generatedRegexpPatterns(count) {
  const r = rng(42);
  const pieces = ["a", "b", ".", "\\d", "\\w", "\\s", "\\D", "\\W", "\\S", "[a-c]", "[^a]", "(?:a|b)", "*", "+",
    "?", "{2}", "{1,}", "{1,2}", "\\b", "\\B", "$", "^", "|", "(?=a)", "(?!a)", "(?<=a)", "(?<!b)", "\\u0061",
    "\\u{62}", "\\x61", "[\\d]", "[\\w-]", "\\k<n>", "(?<n>a)", "{", "}", "]", "[", "\\/", "\\-", "[-a]",
    "[a-]", "\\0", "\\1", "\\2", "[\\b]", "\\cJ", "\\c", "\\e", "\\z", "\\Z", "\\A", "\\G", "\\K",
    "\\h", "\\R", "\\X", "\\N", "\\Q", "\\E", "(?i:a)", "(?>a)", "(?|a)", "(?#x)", "(?P<m>a)", "*+", "++",
    "\\p{L}", "\\p{Lu}", "\\P{L}", "\\p{Script=Latin}", "\\p{sc=Latin}", "\\p{General_Category=Lu}",
    "\\p{ASCII}", "\\p{Any}", "\\p{Foo}", "\\p", "[[:alpha:]]", "[\\s\\S]", "[^]", "[]", "\\f", "\\v",
    "\\t", "(?:)", "a{,2}", "a{2,1}", "\\.", "\\*", "\\$", "\\u00e9", "[\\u00e0-\\u00ff]", "\\u{110000}",
    "\\uD83D\\uDE00", "\\uD83D", "[\\uD800-\\uDFFF]", "\\%", "%", "\\ ", "-", "=", "#", "@", "!", ",", "<", ">"];
  const out = new Set();
  while (out.size < count) {
    let re = "";
    const n = 1 + Math.floor(r() * 4);
    for (let k = 0; k < n; k++) re += pick(r, pieces);
    out.add(`https://wendro.test/(${re})`);
  }
  return [...out];
}

// Constructor strings made of the characters that steer its parser, compared for compile success and the
// eight components only.
function generatedConstructorStrings(count) {
  const r = rng(7);
  const alphabet = ["a", "b", "h", ".", ":", "/", "//", "?", "#", "@", "[", "]", "{", "}", "(", ")", "*", "+", "\\",
    ":x", "(\\d)", "https:", "https://", "foo:", "data:", "8080", "%", " ", "\u00e9", "-", "_"];
  const out = new Set();
  while (out.size < count) {
    let t = pick(r, ["https://", "http://", "foo://", "file:", "a:", "*://", ":p://", "{https}://", ""]);
    const n = 1 + Math.floor(r() * 8);
    for (let k = 0; k < n; k++) t += pick(r, alphabet);
    out.add(t);
  }
  return [...out];
}

// The configuration's patterns against URL mutations: schemes, hosts, ports, userinfo, paths, queries, fragments.
function originInputs() {
  const schemes = ["https://", "http://", "HTTPS://", "wss://", "ftp://", "https:", "https:/", "https:\\\\", "https:///"];
  const hosts = ["wendro.test", "WENDRO.TEST", "beta.wendro.test", "Beta.Wendro.Test", "wendro.test.",
    "wendro.test.evil.com", "wendro.testx", "xwendro.test", "dev.wendro.test", "beta.beta.wendro.test",
    "wendro%2etest", "wendro\u3002test", "\uff37\uff25\uff2e\uff24\uff32\uff2f.test", "u:p@wendro.test",
    "wendro.test@evil.com", "evil.com@wendro.test", "u@beta.wendro.test", "[::1]", "127.0.0.1", "evil.com",
    "wendro.test:443", "wendro.test:8443", "wendro.test:0", "wendro.test:", "wendro.test:80", "beta.wendro.test:443",
    "xn--wendro-test", "wendro.test\t", " wendro.test"];
  const paths = ["", "/", "/app", "//", "/a/../..", "/%2e%2e/", "\\app", "/app/channels/42", "/App", "/%00",
    "/\u00e9", "/a b", "/..", "/./x"];
  const tails = ["", "?", "?a=b", "?#", "#", "#frag", "?x=%41#y", "?q=/**"];
  const out = [];
  for (const s of schemes) for (const h of hosts) for (const p of paths) for (const t of tails) out.push(s + h + p + t);
  return out;
}

// ---- intentional differences ------------------------------------------------------------------------------

// Each entry: why we differ, and a predicate over (pattern text, input or null for the compile stage, ours, ref,
// kind of comparison).
const SPECIAL = ["http", "https", "ws", "wss", "ftp", "file"];
function protocolIsSpecial(protocolPattern) {
  try {
    const p = new URLPattern({ protocol: protocolPattern });
    return SPECIAL.some((s) => p.test({ protocol: s }));
  } catch {
    return true;
  }
}
function nonSpecialPattern(pattern) {
  const proto = ourInfo.get(pattern)?.protocol ?? refs.get(pattern)?.pattern?.protocol;
  return proto !== undefined && !protocolIsSpecial(proto);
}

const INTENTIONAL = [
  {
    reason: "with a protocol that matches no special scheme, the reference canonicalises each fixed piece of the " +
      "pathname by parsing the scheme and the piece as a whole URL: spaces at the end of a piece go, and a piece " +
      "that begins with \"//\" loses its start to an authority (or fails as one); the standard runs the parser " +
      "on the piece with a state override, which keeps both",
    test: (pattern, input, ours, ref, kind) => {
      if (input !== null || !nonSpecialPattern(pattern)) return false;
      if (kind === "component pathname") return /( |\/\/)/.test(ours);
      return kind === "compile" && /invalid pathname pattern/.test(ref) && (ours.pathname ?? "").includes("//");
    },
  },
  {
    reason: "the reference's hostname canonicaliser keeps its dummy host \"example.com\" when the URL host " +
      "parser refuses the text; we report the host parser's failure",
    test: (pattern, input, ours, ref, kind) => kind === "compile" && /invalid hostname/.test(ours.failure) &&
      refs.get(pattern)?.pattern?.hostname === "example.com",
  },
  {
    reason: "a protocol must begin with a letter, as the URL parser's scheme does; the reference accepts any " +
      "scheme characters",
    test: (pattern, input, ours, ref, kind) => kind === "compile" && /invalid protocol/.test(ours.failure) &&
      /^[-+.0-9]/.test(refs.get(pattern)?.pattern?.protocol ?? ""),
  },
  {
    reason: "the reference loses an input pathname that begins with \"//\" (its exec() reports the pathname " +
      "\"/\"), so even the pattern \"//\" fails on it; we match the URL's own pathname, as the standard says",
    test: (pattern, input) => input !== null && (ourUrl.get(input)?.pathname ?? "").startsWith("//"),
  },
  {
    reason: "the reference takes the regexp group \"(*)\" for a full wildcard; its expression \"*\" is not a " +
      "valid regular expression, and the standard compiles the group's text as one",
    test: (pattern, input, ours) => input === null && pattern.includes("(*)") && /nothing to repeat/.test(ours.failure),
  },
  {
    reason: "with a protocol that matches no special scheme the host is opaque and keeps its case, as the URL " +
      "parser keeps it; the reference lowers it in the pattern and re-parses the URL's host as a special one",
    test: (pattern, input, ours, ref, kind) => {
      const special = (p) => ["http", "https", "ws", "wss", "ftp", "file"].some((s) => new URLPattern({ protocol: p }).test({ protocol: s }));
      const proto = ourInfo.get(pattern)?.protocol ?? refs.get(pattern)?.pattern?.protocol;
      if (proto === undefined) return false;
      if (input === null)
        return (kind === "component hostname" || (kind === "compile" && /invalid hostname pattern/.test(ref))) &&
          !special(proto);
      const url = ourUrl.get(input);
      const h = url?.hostname ?? "";
      const opaqueInput = url && !url.protocol.match(/^(https?|wss?|ftp|file):$/);
      const hostDiffers = ourInfo.get(pattern)?.hostname !== refs.get(pattern).pattern.hostname;
      return opaqueInput && (h !== h.toLowerCase() || h.includes("%") || hostDiffers);
    },
  },
  {
    reason: "the standard canonicalises a hostname or port by running the URL parser with a state override, " +
      "which ends a host quietly at \"/\", \"?\", \"#\" (and \"\\\" for special schemes) and a port after its " +
      "digits, as the web-platform-tests data expects; the reference refuses the text",
    test: (pattern, input, ours, ref, kind) => kind === "compile" && input === null && ours.failure === undefined &&
      /invalid (hostname|port) pattern/.test(ref),
  },
  {
    reason: "the reference drops a backslash at the end of a component; the standard's strict tokenizer refuses it",
    test: (pattern, input, ours) => input === null && /cannot end with a backslash/.test(ours.failure),
  },
];

function intentional(pattern, input, ours, ref, kind) {
  return INTENTIONAL.find((d) => d.test(pattern, input, ours, ref, kind));
}

// ---- run --------------------------------------------------------------------------------------------------

const regexpPatterns = generatedRegexpPatterns(400);
const shapeOnly = new Set(generatedConstructorStrings(1500));
const patterns = [...new Set([...HAND_PATTERNS, ...generatedPatterns(400), ...regexpPatterns, ...shapeOnly])];
const failures = [];
const excused = new Map();
let comparisons = 0;

function differ(kind, pattern, input, ours, ref) {
  const d = intentional(pattern, input, ours, ref, kind);
  if (d) {
    excused.set(d.reason, (excused.get(d.reason) || 0) + 1);
    return;
  }
  failures.push({ kind, pattern, input, ours, ref });
}

// URLs on which our parser and node's URL (the reference's parser) disagree are left out of the match
// comparison: they are a matter of the URL parser, which has its own differential test.
const allInputs = [...new Set([...GENERAL_INPUTS, ...REGEXP_INPUTS, ...originInputs()])];
const ourUrls = run([], allInputs);
const ourUrl = new Map(allInputs.map((u, i) => [u, ourUrls[i]]));
const parseDiffers = new Set();
allInputs.forEach((input, i) => {
  let node = null;
  try {
    node = new URL(input);
  } catch {}
  const a = ourUrls[i];
  if (!node !== "failure" in a) {
    parseDiffers.add(input);
    return;
  }
  if (node && COMPONENTS.some((c) => (c === "protocol" ? node.protocol !== a.protocol : node[c] !== a[c])))
    parseDiffers.add(input);
});

const info = run(["--pattern-info", ""], patterns);
const refs = new Map();
const ourInfo = new Map(patterns.map((p, i) => [p, info[i]]));
const compiled = new Set();
patterns.forEach((pattern, i) => {
  const ours = info[i];
  const ref = reference(pattern);
  refs.set(pattern, ref);
  comparisons++;
  if ("failure" in ours !== "failure" in ref) {
    differ("compile", pattern, null, ours, ref.failure ?? "compiles");
    return;
  }
  if ("failure" in ours) return;
  compiled.add(pattern);
  const refComponents = Object.fromEntries(COMPONENTS.map((c) => [c, ref.pattern[c]]));
  refComponents.hasRegExpGroups = ref.pattern.hasRegExpGroups;
  for (const c of [...COMPONENTS, "hasRegExpGroups"]) {
    if (ours[c] !== refComponents[c] && (c !== "hasRegExpGroups" || refComponents[c] !== undefined)) {
      differ("component " + c, pattern, null, ours[c], refComponents[c]);
      break;
    }
  }
});

function compareMatches(pattern, inputs) {
  const ref = refs.get(pattern) ?? reference(pattern);
  if ("failure" in ref || !compiled.has(pattern)) return;
  const usable = inputs.filter((u) => !parseDiffers.has(u));
  const ours = run(["--pattern", pattern], usable);
  usable.forEach((input, i) => {
    comparisons++;
    const o = ours[i];
    if ("failure" in o) {
      differ("test", pattern, input, o, "no error");
      return;
    }
    let m;
    try {
      m = ref.pattern.test(input);
    } catch (e) {
      m = false;  // a URL the reference cannot parse is no match, as on our side
    }
    if (o.match !== m) differ("match", pattern, input, o.match, m);
  });
}

const regexpSet = new Set(regexpPatterns);
for (const pattern of patterns) if (!shapeOnly.has(pattern)) compareMatches(pattern, regexpSet.has(pattern) ? REGEXP_INPUTS : GENERAL_INPUTS);
const origins = originInputs();
compareMatches("https://wendro.test/**", origins);
compareMatches("https://beta.wendro.test/**", origins);

// ---- report -----------------------------------------------------------------------------------------------

console.log(`${patterns.length} patterns, ${allInputs.length} inputs, ${comparisons} comparisons; ` +
  `${parseDiffers.size} inputs left out (URL parsers differ)`);
for (const [reason, n] of excused) console.log(`intentional (${n}): ${reason}`);
if (verbose) for (const u of parseDiffers) console.log("parse differs:", JSON.stringify(u));
failures.sort((a, b) => (a.kind === "match") - (b.kind === "match"));
for (const f of failures.slice(0, 60))
  console.log(`DIFF ${f.kind}: ${JSON.stringify(f.pattern)}${f.input === null ? "" : " vs " + JSON.stringify(f.input)}` +
    `\n  ours: ${JSON.stringify(f.ours)}\n  ref:  ${JSON.stringify(f.ref)}`);
if (failures.length > 60) console.log(`... and ${failures.length - 60} more`);
console.log(failures.length ? `FAIL: ${failures.length} differences` : "OK");
process.exit(failures.length ? 1 : 0);
