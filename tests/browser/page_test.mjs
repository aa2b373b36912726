// The page of `mervale serve` in a real browser: Debian's Chromium (found on the PATH, or named
// by MERVALE_CHROMIUM) driven by playwright-core. A library of generated demo songs in a
// temporary home is served on a free port; the test searches, opens an artist and an album,
// plays a song, counts a play, removes and restores a song and follows an import to its end.
// Usage: node page_test.mjs PATH/TO/mervale [SCREENSHOT.png]

import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const [program, screenshot] = process.argv.slice(2);
if (!program) {
  console.error("usage: node page_test.mjs PATH/TO/mervale [SCREENSHOT.png]");
  process.exit(2);
}

function findChromium() {
  if (process.env.MERVALE_CHROMIUM) return process.env.MERVALE_CHROMIUM;
  for (const folder of (process.env.PATH || "").split(":")) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(folder, name);
      if (folder && fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error("no chromium on the PATH (set MERVALE_CHROMIUM)");
}

// Every folder the program finds the user's settings, data and log through is a temporary one.
const root = fs.mkdtempSync(path.join(os.tmpdir(), "mervale-browser-"));
const env = { ...process.env };
for (const [name, folder] of [["HOME", "home"], ["XDG_CONFIG_HOME", "config"], ["XDG_DATA_HOME", "data"],
                              ["XDG_STATE_HOME", "state"], ["WEXBRIDGE_REGISTRY", "registry"]]) {
  env[name] = path.join(root, folder);
  fs.mkdirSync(env[name], { recursive: true });
}
env.WEXBRIDGE_LOG = path.join(root, "state", "mervale.log");
const library = path.join(root, "library");

function mervale(...args) {
  const run = spawnSync(program, ["--library", library, ...args], { env, encoding: "utf8" });
  if (run.status !== 0) throw new Error(`mervale ${args.join(" ")}: ${run.status} ${run.stderr}`);
  return run.stdout;
}

function startServer() {
  const server = spawn(program, ["--library", library, "serve", "--port", "0"], { env });
  return new Promise((resolve, reject) => {
    let out = "";
    server.stdout.on("data", (data) => {
      out += data;
      const found = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (found) resolve({ server, url: found[0] });
    });
    server.on("exit", (code) => reject(new Error("the server ended: " + code)));
    setTimeout(() => reject(new Error("the server did not start")), 10000);
  });
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

async function main() {
  mervale("demo", path.join(root, "music"));
  mervale("import", path.join(root, "music"));
  mervale("demo", path.join(root, "more"));
  const { server, url } = await startServer();
  const ended = new Promise((resolve) => server.on("exit", (code) => resolve(code)));
  const root_ = process.getuid?.() === 0;
  const browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    chromiumSandbox: !root_,  // Chromium will not start as root with its sandbox
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", "--autoplay-policy=no-user-gesture-required"],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1100, height: 700 } });
    const failures = [];
    page.on("pageerror", (error) => failures.push(error.message));
    if (process.env.DEBUG) page.on("request", (r) => console.log("request", r.url()));
    if (process.env.DEBUG) page.on("console", (m) => console.log("console", m.text()));
    await page.goto(url);
    const rows = page.locator("#spacer .row");
    await rows.filter({ hasText: "Blue Hour" }).waitFor();
    check(await rows.count() === 12, "all 12 songs are listed");

    // Search as you type.
    await page.fill("#search", "");
    await page.type("#search", "harbour");
    await page.waitForFunction(() => document.querySelectorAll("#spacer .row").length === 1);
    check((await rows.first().innerText()).includes("Quiet Harbour"), "the search finds the song");
    await page.fill("#search", "");
    await page.waitForFunction(() => /— 12 songs/.test(document.getElementById("crumbs").textContent));

    // Artist, then album: its tracks in track order.
    await page.locator("#browse button", { hasText: "Ada Quartet" }).click();
    await page.locator("#browse button", { hasText: "Night Lines" }).click();
    await page.waitForFunction(() => document.querySelectorAll("#spacer .row").length === 3);
    const titles = await rows.locator("span:nth-child(2)").allInnerTexts();
    check(JSON.stringify(titles) === JSON.stringify(["Blue Hour", "Late Train", "Quiet Harbour"]),
          "the album's tracks in order: " + titles);

    // Play the first track: the audio element gets the song's bytes and plays.
    await rows.first().click();
    await page.locator("#detail button", { hasText: /^Play$/ }).click();
    await page.waitForFunction(() => {
      const player = document.getElementById("player");
      return !player.paused && player.currentTime > 0;
    }, null, { timeout: 10000 }).catch(async (error) => {
      const state = await page.evaluate(() => {
        const player = document.getElementById("player");
        return JSON.stringify({ src: player.src, paused: player.paused, ready: player.readyState,
                                error: player.error && player.error.message });
      });
      throw new Error("the song does not play: " + state + " " + error.message);
    });

    // Count a play and see the count rise.
    await page.locator("#detail button", { hasText: "Mark played" }).click();
    await page.locator("#detail dd", { hasText: /^1$/ }).waitFor();
    await rows.first().locator(".plays", { hasText: "1" }).waitFor();

    // Remove (marks) and restore.
    await page.locator("#detail button", { hasText: /^Remove$/ }).click();
    await page.locator("#spacer .row.marked").waitFor();
    await page.locator("#detail button", { hasText: "Restore" }).click();
    await page.waitForFunction(() => document.querySelectorAll("#spacer .row.marked").length === 0);

    // Stats draw their charts.
    await page.locator("nav button", { hasText: "Stats" }).click();
    await page.locator("#stats-view svg rect").first().waitFor();

    // An import followed to its end.
    await page.locator("nav button", { hasText: "Import" }).click();
    await page.fill("#import-folder", path.join(root, "more"));
    await page.locator("#import-form button").click();
    await page.locator("#import-text", { hasText: "Done: 12 songs added" }).waitFor({ timeout: 20000 });

    await page.locator("nav button", { hasText: "Songs" }).click();
    await page.locator("#browse button", { hasText: "All artists" }).click();
    await page.waitForFunction(() => /24 songs/.test(document.getElementById("crumbs").textContent));
    if (screenshot) await page.screenshot({ path: screenshot });
    check(failures.length === 0, "errors in the page: " + failures.join("; "));
  } finally {
    await browser.close();
    server.kill("SIGTERM");
  }
  const code = await ended;
  check(code === 0, "the server exits 0 on SIGTERM, not " + code);
  fs.rmSync(root, { recursive: true, force: true });
  console.log("Browser test passed.");
}

main().catch((error) => {
  console.error("Browser test failed: " + error.message);
  console.error("(the files are in " + root + ")");
  process.exit(1);
});
