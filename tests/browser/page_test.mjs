// The page of `mervale serve` in a real browser: Debian's Chromium (found on the PATH, or named
// by MERVALE_CHROMIUM) driven by playwright-core. A library of generated demo songs in a
// temporary home is served on a free port; the test searches, opens an artist and an album,
// plays a song, counts a play, removes and restores a song, follows an import and an update to
// their ends, does the same with the keyboard alone, and reads the page on a phone-sized window.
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
                              ["XDG_STATE_HOME", "state"], ["WEXBRIDGE_REGISTRY", "registry"],
                              ["XDG_RUNTIME_DIR", "runtime"]]) {
  env[name] = path.join(root, folder);
  fs.mkdirSync(env[name], { recursive: true, mode: 0o700 });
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
      // The one-time address that opens the page (and gives this browser its cookie).
      const found = /Open it at (http:\/\/127\.0\.0\.1:(\d+)\/\?token=[0-9a-f]+)/.exec(out);
      if (found) resolve({ server, url: found[1], base: "http://127.0.0.1:" + found[2] + "/" });
    });
    server.on("exit", (code) => reject(new Error("the server ended: " + code)));
    setTimeout(() => reject(new Error("the server did not start")), 10000);
  });
}

// A new one-time address of the running server's page, as `mervale serve` gives it again.
function newAddress() {
  const found = /open it at (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+)/.exec(mervale("serve"));
  if (!found) throw new Error("`mervale serve` gave no new address");
  return found[1];
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

// The element that has the focus, as "TAG#id text".
function focused(page) {
  return page.evaluate(() => {
    const e = document.activeElement;
    return e.tagName + "#" + e.id + " " + e.textContent.trim().slice(0, 40);
  });
}

// Fails unless the focused element shows that it has the focus (an outline or a ring).
async function focusShown(page) {
  const [shown, which] = await page.evaluate(() => {
    const e = document.activeElement;
    const style = getComputedStyle(e);
    return [e !== document.body && style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0,
            e.tagName + "#" + e.id + " " + e.textContent.trim().slice(0, 30)];
  });
  check(shown, "the focus is visible on " + which);
}

async function titlesShown(page) {
  return page.locator("#spacer .row span:nth-child(2)").allInnerTexts();
}

// Fails unless the focus is on the element `prefix` begins to describe ("BUTTON# Play") and shows it.
async function focusOn(page, prefix, what) {
  const now = await focused(page);
  check(now.startsWith(prefix), what + ": " + now);
  await focusShown(page);
}

// Search, play, count a play, open an artist and an album and play from it with keys only.
async function keyboardAlone(page, url, failures) {
  page.on("pageerror", (error) => failures.push(error.message));
  await page.goto(url);
  await page.locator("#spacer .row").first().waitFor();
  const player = () => page.evaluate(() => {
    const p = document.getElementById("player");
    return { paused: p.paused, time: p.currentTime, src: p.src };
  });

  await page.keyboard.press("/");
  await focusOn(page, "INPUT#search", "'/' goes to the search");
  await page.keyboard.type("harbour");
  await page.waitForFunction(() => document.querySelectorAll("#spacer .row").length === 2);
  await page.keyboard.press("Enter");
  await focusOn(page, "DIV#list", "Enter goes to the list");
  await page.locator("#detail button", { hasText: /^Play$/ }).waitFor();
  await page.keyboard.press("ArrowDown");
  await page.waitForFunction(() => document.getElementById("list").getAttribute("aria-activedescendant") === "row-1");
  await page.keyboard.press("ArrowUp");
  await page.waitForFunction(() => document.getElementById("list").getAttribute("aria-activedescendant") === "row-0");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => { const p = document.getElementById("player"); return !p.paused && p.currentTime > 0; },
                             null, { timeout: 10000 });
  await page.keyboard.press(" ");
  await page.waitForFunction(() => document.getElementById("player").paused);

  // Tab to the song's actions; Enter counts a play and the focus stays on the button.
  const plays = Number(await page.locator("#spacer .row.picked .plays").innerText());
  await page.keyboard.press("Tab");
  await focusOn(page, "BUTTON# Play", "Tab reaches Play");
  await page.keyboard.press("Tab");
  await focusOn(page, "BUTTON# Mark played", "then Mark played");
  await page.keyboard.press("Enter");
  await page.locator("#spacer .row.picked .plays", { hasText: String(plays + 1) }).waitFor();
  await focusOn(page, "BUTTON# Mark played", "the focus stays");
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => document.getElementById("detail").children.length === 0);
  await focusOn(page, "DIV#list", "Escape closes the song");

  // The artists: one Tab stop after the views, arrows within, Enter opens.
  await page.keyboard.press("/");
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Backspace");
  await page.waitForFunction(() => /— 25 songs/.test(document.getElementById("crumbs").textContent));
  for (const view of ["Songs", "Most played", "Stats", "Import & update"]) {
    await page.keyboard.press("Tab");
    await focusOn(page, "BUTTON# " + view, "Tab reaches " + view);
  }
  await page.keyboard.press("Tab");
  await focusOn(page, "BUTTON# Ada Quartet", "then the first artist");
  await page.keyboard.press("ArrowDown");
  await focusOn(page, "BUTTON# Greywood Choir", "ArrowDown");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => /Greywood Choir/.test(document.getElementById("crumbs").textContent));
  await focusOn(page, "BUTTON# Evensong", "the artist's albums");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => /Evensong — 6 songs$/.test(document.getElementById("crumbs").textContent));
  const titles = await titlesShown(page);
  check(JSON.stringify(titles) === JSON.stringify(["Kyrie", "Kyrie", "Gloria", "Gloria", "Nunc Dimittis", "Nunc Dimittis"]),
        "the album in track order: " + titles);
  await focusOn(page, "BUTTON# Evensong", "the album keeps the focus");

  // On through the crumbs and the columns to the list, every stop showing its focus.
  for (let i = 0; i < 20 && !(await focused(page)).startsWith("DIV#list"); i++) {
    await page.keyboard.press("Tab");
    await focusShown(page);
  }
  await focusOn(page, "DIV#list", "Tab reaches the list");
  await page.keyboard.press(" ");
  await page.waitForFunction(() => { const p = document.getElementById("player"); return !p.paused && p.currentTime > 0; },
                             null, { timeout: 10000 });
  check((await player()).src.endsWith("/audio"), "the track plays");
  // Escape closes the song, then goes up to the artist and to all songs.
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => document.getElementById("detail").children.length === 0);
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => /Greywood Choir — 6 songs$/.test(document.getElementById("crumbs").textContent));
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => /^All songs — 25 songs$/.test(document.getElementById("crumbs").textContent));
  await page.close();
}

// On a 375x667 window: nothing wider than the window, and the main controls on screen.
async function phoneSized(page, url, failures) {
  page.on("pageerror", (error) => failures.push(error.message));
  await page.goto(url);
  await page.locator("#spacer .row").first().waitFor();
  const onScreen = async (locator, what) => {
    const box = await locator.boundingBox();
    check(box && box.width > 0 && box.height > 0 && box.x >= 0 && box.y >= 0 &&
          box.x + box.width <= 375.5 && box.y + box.height <= 667.5,
          what + " is on the screen: " + JSON.stringify(box));
  };
  const noOverflow = async (what) => {
    const [scroll, client] = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
    check(scroll <= client, what + ": no horizontal scrolling (" + scroll + " > " + client + ")");
  };
  await noOverflow("the songs");
  await onScreen(page.locator("#search"), "the search");
  for (const view of ["Songs", "Most played", "Stats", "Import & update"]) {
    await onScreen(page.locator("nav button", { hasText: view }), "the " + view + " button");
  }
  await onScreen(page.locator("#browse button").first(), "the first artist");
  await onScreen(page.locator("#spacer .row").first(), "the first song");
  await onScreen(page.locator("#player"), "the player");
  await page.locator("#spacer .row").first().tap();
  for (const action of ["Play", "Mark played", "Remove"]) {
    await onScreen(page.locator("#detail button", { hasText: new RegExp("^" + action + "$") }), "the " + action + " button");
  }
  await onScreen(page.locator("#spacer .row.picked"), "the picked song");
  await noOverflow("a song's details");
  await page.locator("nav button", { hasText: "Stats" }).tap();
  await page.locator("#stats-view svg rect").first().waitFor();
  await noOverflow("the stats");
  await page.locator("nav button", { hasText: "Import & update" }).tap();
  await onScreen(page.locator("#import-form button"), "the Import button");
  await onScreen(page.locator("#update-form button"), "the Update button");
  await noOverflow("import and update");
  if (process.env.MERVALE_PHONE_SHOT) await page.screenshot({ path: process.env.MERVALE_PHONE_SHOT });
  await page.close();
}

async function main() {
  mervale("demo", path.join(root, "music"));
  mervale("import", path.join(root, "music"));
  mervale("demo", path.join(root, "more"));
  const { server, url, base } = await startServer();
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
    await page.locator("#run-text", { hasText: "Done: 12 songs added" }).waitFor({ timeout: 20000 });

    await page.locator("nav button", { hasText: "Songs" }).click();
    await page.locator("#browse button", { hasText: "All artists" }).click();
    await page.waitForFunction(() => /24 songs/.test(document.getElementById("crumbs").textContent));
    if (screenshot) await page.screenshot({ path: screenshot });

    // An update after changes on disk, followed to its summary: a file gone, a new one beside it.
    const salt = path.join(root, "more", "Mira Sol", "Tidal", "03 Salt.mp3");
    check(fs.existsSync(salt), "the demo song " + salt + " is there");
    // The new file is not the old one moved (another size): a song gone and a song added.
    const again = path.join(root, "more", "Mira Sol", "Tidal", "04 Salt Again.mp3");
    fs.copyFileSync(salt, again);
    fs.appendFileSync(again, Buffer.alloc(100));
    fs.rmSync(salt);
    await page.locator("nav button", { hasText: "Import & update" }).click();
    await page.locator("#update-form button").click();
    await page.locator("#run-text", { hasText: "Done: 0 changed, 0 moved, 1 gone, 1 added, 23 unchanged" })
      .waitFor({ timeout: 20000 });
    check(await page.locator("#run-text", { hasText: "marked as deleted" }).count() === 1,
          "the summary says the gone song is marked");
    check(await page.evaluate(() => document.getElementById("run-bar").value === 1), "the bar is full");
    check(failures.length === 0, "errors in the page: " + failures.join("; "));

    // Each browser of its own needs an address of its own: a used one, or none, opens nothing.
    const stranger = await browser.newPage();
    for (const address of [base, url]) {
      await stranger.goto(address);
      const text = await stranger.locator("body").innerText();
      check(/mervale serve/.test(text) && !(await stranger.locator("#spacer").count()),
            address + " without the cookie shows only how to open the library: " + text);
    }
    await stranger.close();
    await keyboardAlone(await browser.newPage({ viewport: { width: 1100, height: 700 } }), newAddress(), failures);
    await phoneSized(await browser.newPage({ viewport: { width: 375, height: 667 }, isMobile: true, hasTouch: true }),
                     newAddress(), failures);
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
