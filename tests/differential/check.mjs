// Compares our URL parser and SemVer reader (through differential_probe) with the reference
// implementations on the fuzz corpora and a table of our own. Every disagreement fails the check
// unless it is one of the deliberate differences named below.
//   node check.mjs PROBE REPO [EXTRA-URL-CORPUS...]   (e.g. build/fuzz/long-corpus/url_fuzz)
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import semver from "semver";
import { URL as ReferenceURL } from "whatwg-url";

const [probe, repo, ...extraUrlCorpora] = process.argv.slice(2);
const utf8 = new TextDecoder("utf-8", { fatal: true });
const readCorpus = (dir) =>
  readdirSync(join(repo, dir)).flatMap((name) => {
    try {
      return [utf8.decode(readFileSync(join(repo, dir, name)))];
    } catch {
      return []; // not UTF-8: a JavaScript string cannot carry it
    }
  });

const urls = [
  ...readCorpus("fuzz/common/corpus/url_fuzz"),
  ...extraUrlCorpora.flatMap((dir) => readCorpus(dir)),
  "http://[::1]:8080/a", "https://[0:0::FFFF:7f00:1]/", "http://0x7f.1/", "http://1.2.3.4.5/", "http://999999999/",
  "https://example.com/%zz", "https://exa mple.com/", "https://example.com/a b?c d#e f", "ws://h/p?q", "wss://h:443/",
  "ftp://h:21/x", "https://h/./../a/%2e/%2E%2e/b", "https://h/?\u00e9#\u00e9", "https://h/\u00e9", "https://xn--nxasmq6b.com/",
  "https://b\u00fccher.de/", "mailto:a@b", "file:///etc/passwd", "javascript:alert(1)", "//h/p", "/p", "https://h:65536/",
  "https://user@h/", "https://u:p@h/", "https://h\\p\\q", "HTTP://H.COM", "https:h", "https:/h", "https://%41.com/",
  "https://a%00b/", "https://h/\u0000", "https://h#\u0000", "https://1.2.3.08/", "https://0x/", "https://h/%2F",
];

const versions = [
  ...readCorpus("fuzz/common/corpus/semver_fuzz").flatMap((text) => text.split("\n")),
  "0.0.0", "0.0.1", "0.1.0", "1.0.0-0", "1.0.0-00", "1.0.0-0a", "1.0.0-a.0", "1.0.0-a.00", "1.0.0-a.b.c", "1.0.0-a.b",
  "1.0.0-A", "1.0.0-Z.1", "1.0.0-z", "1.0.0-1.2.3", "1.0.0-1.2", "1.0.0-alpha+001", "1.0.0+build", "1.0.0+b.1",
  "9007199254740991.0.0", "9007199254740992.0.0", "1.0.0-9007199254740993", "1.0.0-9007199254740992", "v1.0.0",
  "18446744073709551616.0.0", "1.99999999999999999999.0", "1.0.99999999999999999999-9223372036854775808",
  "=1.0.0", " 1.0.0", "1.0.0 ", "1.0", "1", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0+", "1.0.0-a_b", "1.0.0-\u00e9",
];

const probed = JSON.parse(execFileSync(probe, { input: JSON.stringify({ urls, versions }), maxBuffer: 1 << 28 }));

const SPECIAL = new Set(["http:", "https:", "ws:", "wss:", "ftp:"]);
const failures = [];
const deliberate = new Map();
const note = (kind) => deliberate.set(kind, (deliberate.get(kind) ?? 0) + 1);

urls.forEach((input, i) => {
  let reference = null;
  try {
    reference = new ReferenceURL(input);
  } catch {
    // the reference refuses it
  }
  const ours = probed.urls[i];
  if (reference && !SPECIAL.has(reference.protocol)) {
    if (ours === null) return note("URL: schemes other than http, https, ws, wss and ftp are refused");
  } else if (reference && ours === null && /[^\x00-\x7f]|xn--/i.test(reference.hostname + input)) {
    return note("URL: a host that needs IDNA mapping is refused");
  }
  const expected = reference && SPECIAL.has(reference.protocol) ? reference.href : null;
  if (expected !== ours) failures.push(`URL ${JSON.stringify(input)}: reference ${JSON.stringify(expected)}, ours ${JSON.stringify(ours)}`);
});

const MAX_SAFE = BigInt(Number.MAX_SAFE_INTEGER);
const hasHugeNumber = (text) => (text.match(/\d+/g) ?? []).some((n) => BigInt(n) > MAX_SAFE);
versions.forEach((input, i) => {
  const reference = semver.valid(input); // npm's strict form
  const ours = probed.versions[i];
  if (reference === ours || (ours !== null && reference === ours.replace(/\+.*$/, ""))) return;
  if (ours === null && reference !== null && input.trim().replace(/^[=v]+/, "") !== input)
    return note("SemVer: a leading 'v' or '=' and surrounding white space are refused");
  if (ours !== null && reference === null && hasHugeNumber(input))
    return note("SemVer: numbers above 2^53-1 are read exactly (npm refuses them)");
  failures.push(`SemVer ${JSON.stringify(input)}: reference ${JSON.stringify(reference)}, ours ${JSON.stringify(ours)}`);
});
let compared = 0;
for (const [i, j, ours] of probed.order) {
  const a = versions[i], b = versions[j];
  if (!semver.valid(a) || !semver.valid(b)) continue;
  compared++;
  const reference = semver.compare(a, b);
  if (reference === ours) continue;
  if (hasHugeNumber(a) || hasHugeNumber(b)) {
    note("SemVer: numeric identifiers above 2^53-1 compare exactly (npm compares them as doubles)");
    continue;
  }
  failures.push(`SemVer order ${a} vs ${b}: reference ${reference}, ours ${ours}`);
}

for (const [kind, count] of deliberate) console.log(`deliberate difference (${count}): ${kind}`);
for (const failure of failures) console.log(`DISAGREE ${failure}`);
const checks = urls.length + versions.length + compared;
console.log(`${checks - failures.length} passed, ${failures.length} failed`);
process.exit(failures.length ? 1 : 0);
