// The page of `mervale serve` at scale, in Debian's Chromium driven by playwright-core (the browser
// test's packages, tests/browser): a running server's address is given, its library already made
// (scripts/bench-page.sh makes one of 100,000 songs whose files are on disk). Measures
//   requests   the first page (100 songs) of each query the page sends, over one kept-alive
//              connection, ROUNDS times each: median and 95th percentile in ms of the whole
//              answer and of the server's part (its Server-Timing), with the browser's
//              Accept-Encoding and with none (the answer's size and encoding beside), and the
//              queries slowest in the server
//   typing     from the keydown of a query's last letter to the frame that shows its rows, for
//              QUERIES queries typed a letter at a time at 1280x800: median and 95th percentile
//   dragging   the list's scrollbar dragged from the top to the bottom in 2 s (a frame's scroll
//              each animation frame): how long after the gesture until every row in view is
//              drawn, the longest frame, the frames over 100 ms, and the pages of songs kept at
//              the end; REPEAT runs, each told, then the medians and the worst
//   scrolling  600 px a frame from the top for 300 frames: the share of frames that show a row
//              still waiting for its songs (any row drawn, the few beyond the view's edges
//              included), and the longest frame; REPEAT runs, as the drag
// Each begins once the page has drawn its first songs and its artists; the longest task of the
// page's main thread until then (its own work at load) is told beside.
// Usage: node scripts/bench-page.mjs ADDRESS   (the one-time address `mervale serve` printed,
//        "http://127.0.0.1:PORT/?token=KEY": the benchmark opens it once for the cookie, which
//        its own requests and the browser's then carry; ROUNDS, default 20; QUERIES, default 50;
//        REPEAT, default 3, runs of the drag and the scrolling; PHASES, default
//        requests,typing,drag,scroll, those to run; MERVALE_CHROMIUM names the browser, else
//        chromium on the PATH)

import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "..", "tests", "browser", "package.json"));
const { chromium } = require("playwright-core");

if (!process.argv[2]) {
  console.error("usage: node scripts/bench-page.mjs http://127.0.0.1:PORT/?token=KEY");
  process.exit(2);
}
const address = new URL(process.argv[2]);
const url = address.origin + "/";
let cookie = null;  // { name, value } once logged in

// Opens the one-time address as a browser does: the server answers with the cookie that carries
// the run's secret from then on.
async function login() {
  if (!address.searchParams.has("token")) throw new Error("give the address with its ?token= that mervale serve printed");
  const response = await fetch(address, { redirect: "manual" });
  const set = response.headers.getSetCookie();
  await response.arrayBuffer();
  if (!response.ok || !set.length) throw new Error("the address did not open the library (" + response.status + "): was it used already?");
  const [name, ...value] = set[0].split(";")[0].split("=");
  cookie = { name, value: value.join("=") };
}
const rounds = Number(process.env.ROUNDS || 20);
const queries = Number(process.env.QUERIES || 50);
const repeat = Number(process.env.REPEAT || 3);
const phases = new Set((process.env.PHASES || "requests,typing,drag,scroll").split(","));

function chromiumPath() {
  if (process.env.MERVALE_CHROMIUM) return process.env.MERVALE_CHROMIUM;
  for (const folder of (process.env.PATH || "").split(":")) {
    const candidate = path.join(folder, "chromium");
    if (folder && fs.existsSync(candidate)) return candidate;
  }
  throw new Error("no chromium on the PATH (set MERVALE_CHROMIUM)");
}

// The value at quantile `q` (0.5: the median) of `values`.
function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.max(0, Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1))];
}

// "median 12.3 ms, p95 15.0 ms" of `values`.
function summary(values) {
  return "median " + quantile(values, 0.5).toFixed(1) + " ms, p95 " + quantile(values, 0.95).toFixed(1) + " ms";
}

// The server's part of `response`'s time, from its Server-Timing header ("search;dur=12.3").
function serverMs(response) {
  const found = /dur=([0-9.]+)/.exec(response.headers.get("server-timing") || "");
  if (!found) throw new Error("the answer has no Server-Timing");
  return Number(found[1]);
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
    const times = [], server = [];
    const byQuery = new Map();
    let bytes = 0, encoded = "";
    for (let round = 0; round < rounds; round++) {
      for (const c of cases) {
        const p = new URLSearchParams({ q: c.q, limit: 100 });
        if (c.sort) p.set("sort", c.sort);
        const start = performance.now();
        const response = await fetch(url + "api/songs?" + p, { headers: { "Accept-Encoding": encoding,
                                                                          Cookie: cookie.name + "=" + cookie.value } });
        if (!response.ok) throw new Error("GET /api/songs?" + p + ": " + response.status + " " + await response.text());
        const body = await response.arrayBuffer();
        times.push(performance.now() - start);
        const ms = serverMs(response);
        server.push(ms);
        const key = (c.q || "(all)") + (c.sort ? " by " + c.sort : "");
        if (!byQuery.has(key)) byQuery.set(key, []);
        byQuery.get(key).push(ms);
        bytes = body.byteLength;
        encoded = response.headers.get("content-encoding") || "none";
      }
    }
    console.log("  Accept-Encoding " + JSON.stringify(encoding) + ": answer " + summary(times) + "; in the server " + summary(server) +
                " (answers sent with " + encoded + ", the last " + bytes + " bytes)");
    if (encoding === "identity") {
      const slow = [...byQuery].map(([key, ms]) => [key, quantile(ms, 0.5), quantile(ms, 0.95)])
        .sort((a, b) => b[1] - a[1]).slice(0, 5);
      console.log("  slowest in the server (median, p95): " +
                  slow.map(([key, median, p95]) => key + " " + median.toFixed(1) + "/" + p95.toFixed(1) + " ms").join("; "));
    }
  }
}

async function typing(page) {
  await opened(page);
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

// Opens the page and waits until it has drawn its songs and its artists: the longest task of its
// main thread until then (the page's own work at load, which a gesture then would meet).
async function opened(page) {
  await page.goto(url);
  await page.locator("#rows .row:not(.wait)").first().waitFor();
  await page.locator("#browse button").first().waitFor();
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  return page.evaluate(() => window.loadTasks_);
}

// Records every animation frame's length while `action` runs, and the page's long tasks (over
// 50 ms of its main thread; a long frame without one is the machine's, or the compositor's):
// the frames, the frames showing a row waiting, the longest task, and the action's result.
async function framed(page, action) {
  await page.evaluate(() => {
    window.frames_ = [];
    window.waiting_ = 0;
    window.longestTask_ = 0;
    window.taskWatch_ = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longestTask_ = Math.max(window.longestTask_, entry.duration);
    });
    window.taskWatch_.observe({ type: "longtask" });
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
  const frames = await page.evaluate(() => {
    window.framing_ = false;
    window.taskWatch_.disconnect();
    return { frames: window.frames_, waiting: window.waiting_, task: window.longestTask_ };
  });
  return { ...frames, result };
}

async function dragging(page) {
  const load = await opened(page);
  const { frames, task, result } = await framed(page, () => page.evaluate(() => new Promise((resolve) => {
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
  const longest = Math.max(...frames), long = frames.filter((ms) => ms > 100).length;
  console.log("  drag: every row in view drawn " + result.after.toFixed(0) + " ms after the gesture; longest frame " +
              longest.toFixed(0) + " ms of " + frames.length + " (" + long + " over 100 ms); longest task of the page " +
              task.toFixed(0) + " ms (at its load before, " + load.toFixed(0) + " ms); " + result.kept + " pages of songs kept");
  return { after: result.after, longest, long, task, load };
}

async function scrolling(page) {
  const load = await opened(page);
  const { frames, waiting, task } = await framed(page, () => page.evaluate(() => new Promise((resolve) => {
    const grid = document.getElementById("grid");
    let n = 0;
    const step = () => {
      grid.scrollTop += 600;
      if (++n < 300) requestAnimationFrame(step); else resolve();
    };
    requestAnimationFrame(step);
  })));
  const share = 100 * waiting / frames.length, longest = Math.max(...frames);
  console.log("  scrolling: rows waiting for their songs in " + share.toFixed(1) + " % of " + frames.length +
              " frames; longest frame " + longest.toFixed(0) + " ms, longest task of the page " + task.toFixed(0) +
              " ms (at its load before, " + load.toFixed(0) + " ms)");
  return { share, longest, task, load };
}

// REPEAT runs of `phase`, each in a page of its own: their figures.
async function repeated(run, phase, title) {
  console.log(title + ", " + repeat + " runs:");
  const results = [];
  for (let i = 0; i < repeat; i++) results.push(await run(phase));
  return results;
}

// The medians and the worst of the runs' figures.
function summed(results, kind) {
  const ms = (v) => v.toFixed(0) + " ms";
  const median = (key) => quantile(results.map((r) => r[key]), 0.5);
  const worst = (key) => Math.max(...results.map((r) => r[key]));
  if (kind === "drag") {
    console.log("  median: drawn " + ms(median("after")) + " after the gesture (worst " + ms(worst("after")) + "); longest frame " +
                ms(median("longest")) + " (worst " + ms(worst("longest")) + "); frames over 100 ms: " +
                results.map((r) => r.long).join(", ") + "; longest task of the page " + ms(worst("task")) +
                " (at its load, median " + ms(median("load")) + ", worst " + ms(worst("load")) + ")");
  } else {
    console.log("  median: rows waiting in " + median("share").toFixed(1) + " % of frames (worst " + worst("share").toFixed(1) +
                " %); longest frame " + ms(median("longest")) + " (worst " + ms(worst("longest")) + "); longest task of the page " +
                ms(worst("task")) + " (at its load, median " + ms(median("load")) + ", worst " + ms(worst("load")) + ")");
  }
}

async function main() {
  await login();
  if (phases.has("requests")) await requests();
  const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true,
                                          chromiumSandbox: process.getuid?.() !== 0, args: ["--disable-gpu"] });
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addCookies([{ name: cookie.name, value: cookie.value, url, httpOnly: true, sameSite: "Strict" }]);
    await context.addInitScript(() => {
      window.loadTasks_ = 0;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.loadTasks_ = Math.max(window.loadTasks_, entry.duration);
      }).observe({ type: "longtask" });
    });
    const run = async (phase) => {
      const page = await context.newPage();
      page.on("crash", () => console.error("the page crashed in " + phase.name));
      if (process.env.DEBUG) page.on("console", (m) => console.error("console", m.text()));
      const result = await phase(page);
      await page.close();
      return result;
    };
    if (phases.has("typing")) await run(typing);
    if (phases.has("drag")) summed(await repeated(run, dragging, "A 2 s scrollbar drag through 100,000 rows"), "drag");
    if (phases.has("scroll")) summed(await repeated(run, scrolling, "Scrolling 600 px a frame for 300 frames"), "scroll");
  } finally {
    await browser.close();
  }
}

main().catch((error) => { console.error(error); process.exit(1); });
