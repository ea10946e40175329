// The URL corpus of url_bench.cpp through the reference implementation (whatwg-url) on node, and, for scale,
// through node's built-in URL (a C++ parser behind a JavaScript binding): new URL(u).href, and URL.canParse(u),
// which parses without building an object and so is the nearest figure for that C++ parser alone.
// usage: node bench/url_bench_node.mjs [--json]   (needs tests/reference/node_modules: scripts/install-deps)
import { existsSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const refDir = join(here, "..", "tests", "reference");
if (!existsSync(join(refDir, "node_modules", "whatwg-url"))) {
  console.error("url_bench_node: tests/reference/node_modules is missing; run scripts/install-deps");
  process.exit(77);
}
const { URL: RefURL } = createRequire(join(refDir, "package.json"))("whatwg-url");

const corpus = {};
for (const line of readFileSync(process.env.URL_BENCH_CORPUS || join(here, "url_bench_corpus.txt"), "utf8").split("\n")) {
  if (!line || line.startsWith("#")) continue;
  const space = line.indexOf(" ");
  const [cat, url] = [line.slice(0, space), line.slice(space + 1)];
  (corpus[cat] ||= []).push(url);
  (corpus.all ||= []).push(url);
}

// Median of several timed rounds, each long enough (>= 200 ms) to swamp the timer.
function nsPerUrl(urls, parse) {
  for (let i = 0; i < 2000; ++i) parse(urls[i % urls.length]);  // warm-up: let the JIT settle
  const rounds = [];
  for (let r = 0; r < 7; ++r) {
    let n = 0;
    const start = process.hrtime.bigint();
    let elapsed = 0n;
    while (elapsed < 200_000_000n) {
      for (const u of urls) parse(u);
      n += urls.length;
      elapsed = process.hrtime.bigint() - start;
    }
    rounds.push(Number(elapsed) / n);
  }
  rounds.sort((a, b) => a - b);
  return rounds[3];
}

let sink = 0;
const reference = (u) => { sink += new RefURL(u).href.length; };
const builtin = (u) => { sink += new URL(u).href.length; };
const canParse = (u) => { sink += URL.canParse(u) ? 1 : 0; };
const out = {};
for (const cat of ["all", "origin", "page", "deeplink", "query", "idn"]) {
  out[cat] = {
    reference: nsPerUrl(corpus[cat], reference),
    builtin: nsPerUrl(corpus[cat], builtin),
    builtin_can_parse: nsPerUrl(corpus[cat], canParse),
  };
}
if (process.argv.includes("--json")) {
  console.log(JSON.stringify(out));
} else {
  for (const [cat, v] of Object.entries(out))
    console.log(`${cat.padEnd(9)} whatwg-url ${v.reference.toFixed(0).padStart(7)} ns/URL   built-in URL ${v.builtin.toFixed(0).padStart(5)} ns/URL   built-in canParse ${v.builtin_can_parse.toFixed(0).padStart(5)} ns/URL`);
}
if (sink === 42) console.log("");  // keeps the work observable
