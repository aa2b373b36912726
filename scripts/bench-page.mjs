// The page of `mervale serve` at scale, in Debian's Chromium driven by playwright-core (the browser
// test's packages, tests/browser): a running server's address is given, its library already made
// (scripts/bench-page.sh makes one of 100,000 songs whose files are on disk). Measures
//   requests   the first page (100 songs) of each query the page sends, over one kept-alive
//              connection, ROUNDS times each: median and 95th percentile in ms, with the browser's
//              Accept-Encoding and with none (the answer's size and encoding beside)
//   typing     from the keydown of a query's last letter to the frame that shows its rows, for
//              QUERIES queries typed a letter at a time at 1280x800: median and 95th percentile
//   dragging   the list's scrollbar dragged from the top to the bottom in 2 s (a frame's scroll
//              each animation frame): how long after the gesture until every row in view is
//              drawn, the longest frame, and the pages of songs kept at the end
//   scrolling  600 px a frame from the top for 300 frames: the share of frames that show a row
//              still waiting for its songs, and the longest frame
// Usage: node scripts/bench-page.mjs URL   (ROUNDS, default 20; QUERIES, default 50;
//        MERVALE_CHROMIUM names the browser, else chromium on the PATH)

import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "..", "tests", "browser", "package.json"));
const { chromium } = require("playwright-core");

const url = process.argv[2];
if (!url) {
  console.error("usage: node scripts/bench-page.mjs URL");
  process.exit(2);
}
const rounds = Number(process.env.ROUNDS || 20);
const queries = Number(process.env.QUERIES || 50);

function chromiumPath() {
  if (process.env.MERVALE_CHROMIUM) return process.env.MERVALE_CHROMIUM;
  for (const folder of (process.env.PATH || "").split(":")) {
    const candidate = path.join(folder, "chromium");
    if (folder && fs.existsSync(candidate)) return candidate;
  }
  throw new Error("no chromium on the PATH (set MERVALE_CHROMIUM)");
}

// "median 12.3 ms, p95 15.0 ms" of `values`.
function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
  return "median " + at(0.5).toFixed(1) + " ms, p95 " + at(0.95).toFixed(1) + " ms";
}

// The words typed: names, titles and numbers of the generated tree, and words found nowhere.
const WORDS = ["artist 5", "album 3", "track 12", "track 99999", "artist 999", "nothing", "album 7",
               "track 5", "zzz", "artist 12", "title:track", "artist:artist", "year>=2000", "track 4242"];

async function requests() {
  const sorts = ["", "title", "artist", "album", "year", "plays", "length", "track", "format", "size"];
  const cases = [];
  for (const sort of sorts) cases.push({ q: "", sort });
  for (const word of WORDS) cases.push({ q: word, sort: "" }, { q: word, sort: "title" });
  console.log("First page of a query (100 songs), " + rounds + " rounds of " + cases.length + " queries:");
  for (const encoding of ["gzip, deflate, br, zstd", "identity"]) {
    const times = [];
    const byQuery = new Map();
    let bytes = 0, encoded = "";
    for (let round = 0; round < rounds; round++) {
      for (const c of cases) {
        const p = new URLSearchParams({ q: c.q, limit: 100 });
        if (c.sort) p.set("sort", c.sort);
        const start = performance.now();
        const response = await fetch(url + "api/songs?" + p, { headers: { "Accept-Encoding": encoding } });
        const body = await response.arrayBuffer();
        const ms = performance.now() - start;
        times.push(ms);
        const key = (c.q || "(all)") + (c.sort ? " by " + c.sort : "");
        if (!byQuery.has(key)) byQuery.set(key, []);
        byQuery.get(key).push(ms);
        bytes = body.byteLength;
        encoded = response.headers.get("content-encoding") || "none";
      }
    }
    console.log("  Accept-Encoding " + JSON.stringify(encoding) + ": " + summary(times) + " (answers sent with " + encoded +
                ", the last " + bytes + " bytes)");
    if (encoding === "identity") {
      const slow = [...byQuery].map(([key, ms]) => [key, ms.sort((a, b) => a - b)[Math.floor(ms.length / 2)]])
        .sort((a, b) => b[1] - a[1]).slice(0, 5);
      console.log("  slowest medians: " + slow.map(([key, ms]) => key + " " + ms.toFixed(1) + " ms").join("; "));
    }
  }
}

async function typing(page) {
  await page.goto(url);
  await page.locator("#rows .row:not(.wait)").first().waitFor();
  await page.evaluate(() => {
    window.lastKey = 0;
    document.addEventListener("keydown", (event) => { window.lastKey = event.timeStamp; }, true);
    // Resolves with the time from the last keydown to the frame that shows the rows of `q`.
    window.painted = (q) => new Promise((resolve) => {
      const look = () => {
        const list = songs.list;
        const drawn = list.query && list.query.q === q && !songs.pending &&
                      (list.total === 0 || document.querySelector("#rows .row:not(.wait)"));
        if (drawn) requestAnimationFrame(() => resolve(performance.now() - window.lastKey));
        else requestAnimationFrame(look);
      };
      look();
    });
  });
  const times = [];
  for (let i = 0; i < queries; i++) {
    const word = WORDS[i % WORDS.length] + (i >= WORDS.length ? String(i % 10) : "");
    await page.fill("#search", "");
    await page.waitForFunction(() => songs.list.query && songs.list.query.q === "" && !songs.pending);
    await page.keyboard.type(word.slice(0, -1), { delay: 60 });
    const done = page.evaluate((q) => window.painted(q), word);
    await page.keyboard.type(word.slice(-1));
    times.push(await done);
  }
  console.log("Keystroke to rows painted, " + queries + " queries typed at 100,000 songs: " + summary(times));
}

// Records every animation frame's length while `action` runs; the frames and the action's result.
async function framed(page, action) {
  await page.evaluate(() => {
    window.frames_ = [];
    window.waiting_ = 0;
    let last = performance.now();
    const tick = (now) => {
      window.frames_.push(now - last);
      if (document.querySelector("#rows .row.wait")) window.waiting_++;
      last = now;
      if (window.framing_) requestAnimationFrame(tick);
    };
    window.framing_ = true;
    requestAnimationFrame(tick);
  });
  const result = await action();
  const frames = await page.evaluate(() => { window.framing_ = false; return { frames: window.frames_, waiting: window.waiting_ }; });
  return { ...frames, result };
}

async function dragging(page) {
  await page.goto(url);
  await page.locator("#rows .row:not(.wait)").first().waitFor();
  const { frames, result } = await framed(page, () => page.evaluate(() => new Promise((resolve) => {
    const grid = document.getElementById("grid");
    const end = grid.scrollHeight - grid.clientHeight;
    const start = performance.now();
    const step = (now) => {
      const t = Math.min(1, (now - start) / 2000);
      grid.scrollTop = end * t;
      if (t < 1) return requestAnimationFrame(step);
      const gestureEnd = performance.now();
      const settled = () => {
        if (!document.querySelector("#rows .row.wait") && document.querySelector("#rows .row")) {
          resolve({ after: performance.now() - gestureEnd, kept: songs.list.blocks.size });
        } else requestAnimationFrame(settled);
      };
      settled();
    };
    requestAnimationFrame(step);
  })));
  console.log("A 2 s scrollbar drag through 100,000 rows: every row in view drawn " + result.after.toFixed(0) +
              " ms after the gesture; longest frame " + Math.max(...frames).toFixed(0) + " ms over " + frames.length +
              " frames; " + result.kept + " pages of songs kept");
}

async function scrolling(page) {
  await page.goto(url);
  await page.locator("#rows .row:not(.wait)").first().waitFor();
  const { frames, waiting } = await framed(page, () => page.evaluate(() => new Promise((resolve) => {
    const grid = document.getElementById("grid");
    let n = 0;
    const step = () => {
      grid.scrollTop += 600;
      if (++n < 300) requestAnimationFrame(step); else resolve();
    };
    requestAnimationFrame(step);
  })));
  console.log("Scrolling 600 px a frame for 300 frames: rows waiting for their songs in " +
              (100 * waiting / frames.length).toFixed(1) + " % of " + frames.length + " frames; longest frame " +
              Math.max(...frames).toFixed(0) + " ms");
}

async function main() {
  await requests();
  const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true,
                                          chromiumSandbox: process.getuid?.() !== 0, args: ["--disable-gpu"] });
  try {
    for (const phase of [typing, dragging, scrolling]) {
      const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
      page.on("crash", () => console.error("the page crashed in " + phase.name));
      if (process.env.DEBUG) page.on("console", (m) => console.error("console", m.text()));
      page.on("close", () => console.error("closed in " + phase.name));
      await phase(page);
      await page.close();
    }
  } finally {
    await browser.close();
  }
}

main().catch((error) => { console.error(error); process.exit(1); });
