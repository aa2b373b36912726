// The page of `mervale serve` in a real browser: Debian's Chromium (found on the PATH, or named
// by MERVALE_CHROMIUM) driven by playwright-core, with axe-core checking every view. A library of
// generated demo songs in a temporary home is served on a free port; the test searches (the
// matches highlighted), opens an artist and an album, plays from it through the player bar and
// its queue and through the Media Session's handlers, goes Back and reloads to the views'
// addresses, counts a play, removes and restores a song and removes songs for good (with an
// Undo, kept out of an update), is told of a song whose file is gone, follows an import (typed
// with ~) and an update to their ends in one tab while a second tab hears of them, stops an
// import, loses its server and finds it again, reports an import the server's stop interrupted,
// switches to dark and back, does the same with the keyboard alone, and reads the page on a
// phone-sized window.
// Usage: node page_test.mjs PATH/TO/mervale [SCREENSHOT.png]

import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const require = createRequire(import.meta.url);
const axeSource = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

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
delete env.XDG_MUSIC_DIR;
env.WEXBRIDGE_LOG = path.join(root, "state", "mervale.log");
const library = path.join(root, "library");

function mervale(...args) {
  const run = spawnSync(program, ["--library", library, ...args], { env, encoding: "utf8" });
  if (run.status !== 0) throw new Error(`mervale ${args.join(" ")}: ${run.status} ${run.stderr}`);
  return run.stdout;
}

// The server of `folder` on `port` (0: a free one): { server, login, url, port, ended }, `login`
// the one-time address that gives a browser its cookie, `url` the page's.
function startServer(port, folder) {
  const server = spawn(program, ["--library", folder || library, "serve", "--port", String(port || 0)], { env });
  const ended = new Promise((resolve) => server.on("exit", (code) => resolve(code)));
  return new Promise((resolve, reject) => {
    let out = "";
    server.stdout.on("data", (data) => {
      out += data;
      const found = /Open it at (http:\/\/127\.0\.0\.1:(\d+)\/\?token=[0-9a-f]+)/.exec(out);
      if (found) resolve({ server, login: found[1], url: "http://127.0.0.1:" + found[2] + "/", port: Number(found[2]), ended });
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

// A page of a browser of its own, let in by a new one-time address; `options` as newPage takes.
async function newBrowserPage(browser, options) {
  const page = await browser.newPage(options);
  await page.goto(newAddress());
  await page.waitForURL(/\/$/);
  return page;
}

async function stopServer(served) {
  served.server.kill("SIGTERM");
  const code = await served.ended;
  check(code === 0, "the server exits 0 on SIGTERM, not " + code);
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

// axe-core finds no violation in the page as it is now.
async function accessible(page, what) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.addScriptTag({ content: axeSource });
  const violations = await page.evaluate(async () => (await window.axe.run(document)).violations.map((v) =>
    v.id + " (" + v.impact + "): " + v.nodes.slice(0, 3).map((n) => n.target.join(" ")).join(", ")));
  check(violations.length === 0, what + ": axe-core finds " + violations.join("; "));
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

// Fails unless the focus is on the element `prefix` begins to describe ("BUTTON# Play") and shows it.
async function focusOn(page, prefix, what) {
  const now = await focused(page);
  check(now.startsWith(prefix), what + ": " + now);
  await focusShown(page);
}

const titlesShown = (page) => page.locator("#rows .row [aria-colindex='2']").allInnerTexts();
async function crumbs(page, pattern) {
  await page.waitForFunction((p) => new RegExp(p).test(document.getElementById("crumbs").textContent), pattern.source, { timeout: 10000 })
    .catch(async () => { throw new Error("the crumbs say " + JSON.stringify(await page.locator("#crumbs").innerText()) + " at " + page.url() + ", not " + pattern); });
}
const playingNow = (page) => page.waitForFunction(() => { const p = document.getElementById("player"); return !p.paused && p.currentTime > 0; },
                                                  null, { timeout: 10000 });
// Waits for the run's line to say `text` (a text it holds, or a pattern).
async function runSays(page, text) {
  await page.locator("#run-text", { hasText: text }).waitFor({ timeout: 20000 })
    .catch(async () => { throw new Error("the run's line says " + JSON.stringify(await page.locator("#run-text").innerText()) + ", not " + text); });
}
const nowTitle = (page, title) => page.locator("#now-title", { hasText: new RegExp("^" + title + "$") }).waitFor();

// Records the Media Session's handlers as the page sets them, so the test can call them as the
// system's media keys would.
function recordMediaHandlers() {
  window.mediaHandlers = {};
  const set = navigator.mediaSession.setActionHandler.bind(navigator.mediaSession);
  navigator.mediaSession.setActionHandler = (name, handler) => { window.mediaHandlers[name] = handler; set(name, handler); };
}

// Search, artist, album; the player bar, the queue and the Media Session; the addresses.
async function browseAndPlay(page, url) {
  await page.goto(url);
  const rows = page.locator("#rows .row");
  await rows.filter({ hasText: "Blue Hour" }).waitFor();
  check(await rows.count() === 12, "all 12 songs are listed");
  await accessible(page, "all songs");

  // Search as you type: the match is marked, the address keeps the search.
  await page.type("#search", "harbour");
  // The rows of a word typed part way ("har") may come first: wait for the whole word's.
  await page.waitForFunction(() => document.querySelectorAll("#rows .row").length === 1 &&
    [...document.querySelectorAll("#rows .row mark")].some((m) => m.textContent === "Harbour"));
  check((await rows.first().innerText()).includes("Quiet Harbour"), "the search finds the song");
  check(await rows.first().locator("mark").innerText() === "Harbour", "the matched word is marked");
  check(new URL(page.url()).searchParams.get("q") === "harbour", "the address has the search: " + page.url());
  await page.reload();
  await page.waitForFunction(() => document.querySelectorAll("#rows .row").length === 1);
  check(await page.inputValue("#search") === "harbour", "a reload keeps the search");
  await accessible(page, "a search");
  await page.fill("#search", "");
  await crumbs(page, /— 12 songs$/);

  // Artist, then album: its tracks in track order; a search inside it says so.
  await page.locator("#browse button", { hasText: "Ada Quartet" }).click();
  await page.locator("#browse button", { hasText: "Night Lines" }).click();
  await page.waitForFunction(() => document.querySelectorAll("#rows .row").length === 3);
  let titles = await titlesShown(page);
  check(JSON.stringify(titles) === JSON.stringify(["Blue Hour", "Late Train", "Quiet Harbour"]), "the album's tracks in order: " + titles);
  const albumUrl = page.url();
  check(/artist=Ada\+Quartet/.test(albumUrl) && /album=Night\+Lines/.test(albumUrl), "the album has its address: " + albumUrl);
  await page.type("#search", "train");
  await page.locator("#scope", { hasText: "Searching only in the album Night Lines" }).waitFor();
  await page.locator("#scope button", { hasText: "Search the whole library" }).click();
  await crumbs(page, /^All songs — 1 song found$/);
  await page.goBack();
  await page.waitForFunction(() => document.querySelectorAll("#rows .row").length >= 1 && /Night Lines/.test(document.getElementById("crumbs").textContent));
  await page.fill("#search", "");
  await page.waitForFunction(() => document.querySelectorAll("#rows .row").length === 3);

  // Play the first track: the bar shows it, the tab is titled by it, the queue is the album.
  await rows.first().dblclick();
  await playingNow(page);
  await nowTitle(page, "Blue Hour");
  check(await page.locator("#now-artist").innerText() === "Ada Quartet — Night Lines", "the bar names the artist and album");
  await page.waitForFunction(() => document.title.startsWith("▶ Blue Hour — Ada Quartet"));
  const metadata = await page.evaluate(() => ({ title: navigator.mediaSession.metadata.title, artist: navigator.mediaSession.metadata.artist }));
  check(metadata.title === "Blue Hour" && metadata.artist === "Ada Quartet", "the Media Session's metadata: " + JSON.stringify(metadata));
  await page.locator("#queue-button").click();
  await page.waitForFunction(() => document.querySelectorAll("#queue-list li").length === 3);
  await accessible(page, "the queue");

  // The queue is the album as it was: another search does not change what plays next.
  await page.locator("#crumbs button", { hasText: "All songs" }).click();
  await page.type("#search", "light");
  await page.waitForFunction(() => document.querySelectorAll("#rows .row").length === 1);
  await page.locator("#next").click();
  await nowTitle(page, "Late Train");
  await page.evaluate(() => window.mediaHandlers.nexttrack());
  await nowTitle(page, "Quiet Harbour");
  await page.evaluate(() => window.mediaHandlers.previoustrack());
  await nowTitle(page, "Late Train");
  await page.evaluate(() => window.mediaHandlers.pause());
  await page.waitForFunction(() => document.getElementById("player").paused && document.getElementById("play").getAttribute("aria-label") === "Play");
  await page.evaluate(() => window.mediaHandlers.play());
  await playingNow(page);
  await page.evaluate(() => window.mediaHandlers.seekto({ seekTime: 5 }));
  await page.waitForFunction(() => document.getElementById("player").currentTime >= 5);
  check(/^0:0[5-9]$/.test(await page.locator("#time-now").innerText()), "the bar shows the time");

  // Edit the queue: remove the last song, move the first down.
  await page.locator("#queue-list li").nth(2).locator("button", { hasText: "✕" }).click();
  await page.waitForFunction(() => document.querySelectorAll("#queue-list li").length === 2);
  await page.locator("#queue-list li").nth(0).locator("button.down").click();
  const queued = await page.locator("#queue-list li .pick").allInnerTexts();
  check(JSON.stringify(queued) === JSON.stringify(["Late Train — Ada Quartet", "Blue Hour — Ada Quartet"]), "the queue after editing: " + queued);
  // Shuffle and repeat are pressed and kept.
  await page.locator("#shuffle").click();
  await page.locator("#repeat").click();
  check(await page.locator("#shuffle").getAttribute("aria-pressed") === "true", "shuffle is on");
  check(await page.locator("#repeat").getAttribute("aria-label") === "Repeat: the queue", "repeat is on");
  await page.locator("#shuffle").click();
  await page.keyboard.press("Escape");

  // The volume is remembered; the views have addresses Back and reload return to.
  await page.evaluate(() => { const v = document.getElementById("volume"); v.value = "0.35"; v.dispatchEvent(new Event("input")); });
  await page.fill("#search", "");
  await page.locator("nav a", { hasText: "Stats" }).click();
  await page.locator("#stats-view table.bars").first().waitFor();
  check(await page.locator('nav a[aria-current="page"]').count() === 1, "one view is pressed");
  await accessible(page, "the stats");
  await page.goBack();
  await crumbs(page, /^All songs — 12 songs$/);
  await page.goBack();  // the search settled on has an entry of its own
  await crumbs(page, /^All songs — 1 song found$/);
  check(await page.inputValue("#search") === "light", "Back returns to the search");
  await page.goBack();
  await page.waitForFunction(() => /Night Lines — 3 songs$/.test(document.getElementById("crumbs").textContent));
  check(page.url().startsWith(albumUrl), "Back returns to the album: " + page.url());
  await page.locator("nav a", { hasText: "Most played" }).click();
  await crumbs(page, /^Most played/);
  check(await page.locator('nav a[aria-current="page"]').innerText() === "Most played", "Most played alone is pressed");
  check(await page.inputValue("#search") === "", "the search box stays empty");
  await page.goBack();
  await page.waitForFunction(() => /Night Lines — 3 songs$/.test(document.getElementById("crumbs").textContent));
  await page.reload();
  await page.waitForFunction(() => /Night Lines — 3 songs$/.test(document.getElementById("crumbs").textContent));
  check(await page.evaluate(() => document.getElementById("player").volume) === 0.35, "the volume is remembered");
  check(await page.locator("#repeat").getAttribute("aria-label") === "Repeat: the queue", "repeat is remembered");
  titles = await titlesShown(page);
  check(titles.length === 3, "the reload shows the album again: " + titles);
  await page.close();
}

// Details of a song: a play counted, removed and restored, removed for good after a wait with an
// Undo (undone once, sent when its time is up, and sent when the page is left) and not added back
// by an update; a song whose file is gone says so.
async function songChanges(page, url) {
  await page.goto(url + "?artist=The+Lanterns&album=Paper+Sky");
  const rows = page.locator("#rows .row");
  await page.waitForFunction(() => document.querySelectorAll("#rows .row").length === 3);
  await rows.first().click();
  await page.locator("#detail button", { hasText: /^Mark played$/ }).waitFor();
  check(/song=\d+/.test(page.url()), "the song has its address: " + page.url());
  await accessible(page, "a song's details");
  await page.locator("#detail button", { hasText: /^Mark played$/ }).click();
  await rows.first().locator("[aria-colindex='7']", { hasText: "1" }).waitFor();
  await page.locator("#detail button", { hasText: /^Remove$/ }).click();
  await page.locator("#rows .row.marked").waitFor();
  await page.locator("#detail button", { hasText: "Restore" }).click();
  await page.waitForFunction(() => document.querySelectorAll("#rows .row.marked").length === 0);
  // For good: a few seconds with an Undo first. Undo keeps the song (also once its time is up:
  // the next removal below waits longer than that), and the next removal goes when its time is up.
  const songsLeft = () => Number(mervale("count", "--all").trim());
  const before = songsLeft();
  await page.locator("#detail button", { hasText: /^Remove$/ }).click();
  await page.locator("#detail button", { hasText: "Remove from library" }).click();
  await page.waitForFunction(() => document.getElementById("detail").hidden);
  await page.locator("#undo", { hasText: "“Open Roads” leaves the library" }).waitFor();
  check(await page.locator("#rows .row.leaving").count() === 1, "the song waiting shows it is leaving");
  await accessible(page, "a removal waiting with its Undo");
  await page.locator("#undo-button").click();
  await page.locator("#message", { hasText: "“Open Roads” stays in the library" }).waitFor();
  await page.waitForFunction(() => !document.querySelector("#rows .row.leaving") && document.getElementById("undo").hidden);
  await rows.filter({ has: page.locator("[aria-colindex='2']", { hasText: /^Paper Sky$/ }) }).click();
  await page.locator("#detail button", { hasText: /^Remove$/ }).click();
  await page.locator("#detail button", { hasText: "Remove from library" }).click();
  await page.locator("#undo", { hasText: "“Paper Sky” leaves" }).waitFor();
  await page.locator("#message", { hasText: "Removed “Paper Sky” from the library" }).waitFor({ timeout: 15000 });
  await page.waitForFunction(() => document.querySelectorAll("#rows .row").length === 2);
  check(songsLeft() === before - 1, "only the song not undone is removed");
  // Its file stays, and an update does not add it back.
  const update = mervale("update");
  check(/1 song removed from the library was not added back/.test(update) && / 0 added,/.test(update),
        "the update leaves the removed song out: " + update);
  check(songsLeft() === before - 1, "the update added no song");
  // A removal waiting when the page is left goes then.
  await rows.filter({ hasText: "Open Roads" }).click();
  await page.locator("#detail button", { hasText: "Remove from library" }).click();
  await page.locator("#undo", { hasText: "“Open Roads” leaves" }).waitFor();
  await page.goto(url + "?view=stats");
  for (let i = 0; i < 50 && songsLeft() !== before - 2; i++) await page.waitForTimeout(100);
  check(songsLeft() === before - 2, "the removal waiting is sent when the page is left");
  await page.goto(url + "?artist=The+Lanterns&album=Paper+Sky");
  await page.waitForFunction(() => document.querySelectorAll("#rows .row").length === 1);

  // A song whose file is gone: played, it says so.
  const gone = mervale("ls", "--json", "title:Last").trim().split("\n").map((line) => JSON.parse(line))[0];
  fs.renameSync(gone.path, gone.path + ".moved");
  await rows.filter({ hasText: "Last Light" }).dblclick();
  await page.locator("#message", { hasText: "its file is not there any more" }).waitFor();
  fs.renameSync(gone.path + ".moved", gone.path);
  await page.close();
}

// An import typed with ~ in one tab, heard of in another; a missing folder refused at once; an
// update to its summary; an import stopped.
async function runs(context, url) {
  const page = await context.newPage();
  const other = await context.newPage();
  await other.goto(url);
  await crumbs(other, /— 10 songs$/);
  await page.goto(url + "?view=import");
  await page.locator("#import-form").waitFor();
  await accessible(page, "import and update");
  await page.fill("#import-folder", "~/nowhere");
  await page.locator("#import-start").click();
  await runSays(page, "cannot import " + path.join(root, "home", "nowhere") + ": no such folder");
  await page.fill("#import-folder", "~/more");
  await page.locator("#import-start").click();
  await runSays(page, "Done: 12 songs added");
  await crumbs(other, /— 22 songs$/);  // the other tab hears of the run and of the new songs
  await other.locator("nav a", { hasText: "Import & update" }).click();
  await runSays(other, "Done: 12 songs added");

  // An update after changes on disk, followed to its summary: a file gone, a new one beside it.
  const salt = path.join(root, "home", "more", "Mira Sol", "Tidal", "03 Salt.mp3");
  check(fs.existsSync(salt), "the demo song " + salt + " is there");
  // The new file is not the old one moved (another size): a song gone and a song added.
  const again = path.join(root, "home", "more", "Mira Sol", "Tidal", "04 Salt Again.mp3");
  fs.copyFileSync(salt, again);
  fs.appendFileSync(again, Buffer.alloc(100));
  fs.rmSync(salt);
  await page.fill("#update-folder", "~/more");
  await page.locator("#update-start").click();
  await runSays(page, "Done: 0 changed, 0 moved, 1 gone, 1 added, 11 unchanged");
  check(await page.locator("#run-text", { hasText: "marked as deleted" }).count() === 1, "the summary says the gone song is marked");
  check(await page.evaluate(() => document.getElementById("run-bar").value === 1), "the bar is full");

  // A long import is stopped from the page: Import waits meanwhile.
  await page.fill("#import-folder", bulk);
  await page.locator("#import-start").click();
  await page.waitForFunction(() => document.getElementById("import-start").disabled && !document.getElementById("run-stop").disabled);
  await page.locator("#run-stop").click();
  await runSays(page, /^Stopped\./);
  check(!(await page.locator("#import-start").isDisabled()), "Import can be clicked again");
  await other.close();
  return page;
}

// The server stops and comes back on its port: the page says so, carries on, and makes changes
// with the new server's token; an import the stop interrupted is reported as interrupted.
async function serverLostAndFound(page, served) {
  await page.fill("#import-folder", bulk + "-2");
  await page.locator("#import-start").click();
  await page.waitForFunction(() => !document.getElementById("run-stop").disabled);
  await stopServer(served);
  await page.locator("#banner", { hasText: "The server is not answering" }).waitFor({ timeout: 10000 });
  await accessible(page, "a lost server");
  const again = await startServer(served.port);
  await page.locator("#banner", { hasText: "this browser's access ended" }).waitFor({ timeout: 20000 });
  const login = await page.context().newPage();
  await login.goto(again.login);
  await login.close();
  await page.waitForFunction(() => document.getElementById("banner").hidden, null, { timeout: 20000 });
  await runSays(page, "The import was interrupted");
  await page.locator("nav a", { hasText: "Songs" }).click();
  await page.locator("#rows .row").first().click();
  const plays = Number(await page.locator("#rows .row[aria-selected='true'] [aria-colindex='7']").innerText() || "0");
  await page.locator("#detail button", { hasText: /^Mark played$/ }).click();
  await page.locator("#rows .row[aria-selected='true'] [aria-colindex='7']", { hasText: String(plays + 1) }).waitFor();
  return again;
}

// Dark as the system asks, then the switch: light, kept after a reload.
async function themes(browser, url) {
  const page = await newBrowserPage(browser, { viewport: { width: 1100, height: 700 }, colorScheme: "dark" });
  await page.goto(url);
  await page.locator("#rows .row").first().waitFor();
  const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  const dark = await background();
  check(dark === "rgb(23, 24, 26)", "dark as the system: " + dark);
  await accessible(page, "dark colours");
  await page.locator("#theme").click();
  check(await background() === "rgb(247, 246, 243)", "the switch makes it light");
  await page.reload();
  await page.locator("#rows .row").first().waitFor();
  check(await background() === "rgb(247, 246, 243)", "light is remembered");
  await page.locator("#theme").click();
  check(await background() === "rgb(23, 24, 26)", "the switch makes it dark");
  await page.keyboard.press("?");
  await page.locator("#keys[open]").waitFor();
  check(await page.locator("#keys kbd", { hasText: /^k$/ }).count() === 1, "the shortcuts are listed");
  await accessible(page, "the shortcuts, dark");
  await page.keyboard.press("Escape");
  await page.close();
}

// Search, play, count a play, open an artist and an album and play from it with keys only.
async function keyboardAlone(page, url) {
  await page.goto(url);
  await page.locator("#rows .row").first().waitFor();
  await page.keyboard.press("/");
  await focusOn(page, "INPUT#search", "'/' goes to the search");
  await page.keyboard.type("harbour");
  await page.waitForFunction(() => document.querySelectorAll("#rows .row").length === 2);
  await page.keyboard.press("Enter");
  await focusOn(page, "DIV#grid", "Enter goes to the list");
  await page.locator("#detail button", { hasText: /^Play$/ }).waitFor();
  await page.keyboard.press("ArrowDown");
  await page.waitForFunction(() => document.getElementById("grid").getAttribute("aria-activedescendant") === "row-1");
  await page.keyboard.press("ArrowUp");
  await page.waitForFunction(() => document.getElementById("grid").getAttribute("aria-activedescendant") === "row-0");
  await page.keyboard.press("Enter");
  await playingNow(page);
  await page.keyboard.press(" ");
  await page.waitForFunction(() => document.getElementById("player").paused);
  await page.keyboard.press("k");
  await playingNow(page);
  await page.keyboard.press("k");

  // Tab to the song's actions; Enter counts a play and the focus stays on the button.
  const plays = Number(await page.locator("#rows .row[aria-selected='true'] [aria-colindex='7']").innerText() || "0");
  // Tab goes on through the columns' headers (each sorts the list) to the song's actions.
  for (const column of ["#", "Title", "Artist", "Album", "Year", "Length", "Plays", "Format"]) {
    await page.keyboard.press("Tab");
    await focusOn(page, "BUTTON# " + column, "Tab reaches the column " + column);
  }
  await page.keyboard.press("Tab");
  await focusOn(page, "BUTTON# Play", "Tab reaches Play");
  for (const action of ["Play next", "Add to queue", "Mark played"]) {
    await page.keyboard.press("Tab");
    await focusOn(page, "BUTTON# " + action, "then " + action);
  }
  await page.keyboard.press("Enter");
  await page.locator("#rows .row[aria-selected='true'] [aria-colindex='7']", { hasText: String(plays + 1) }).waitFor();
  await focusOn(page, "BUTTON# Mark played", "the focus stays");
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => document.getElementById("detail").hidden);
  await focusOn(page, "DIV#grid", "Escape closes the song");

  // The artists: one Tab stop after the views and the switches, arrows within, Enter opens.
  await page.keyboard.press("/");
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Backspace");
  await crumbs(page, /— [\d,]+ songs$/);
  for (const stop of ["A# Songs", "A# Most played", "A# Albums", "A# Playlists", "A# Stats", "A# Import & update", "BUTTON#theme", "BUTTON#keys-button"]) {
    await page.keyboard.press("Tab");
    await focusOn(page, stop, "Tab reaches " + stop);
  }
  await page.keyboard.press("Tab");
  await focusOn(page, "BUTTON# Ada Quartet", "then the first artist");
  await page.keyboard.press("ArrowDown");
  await focusOn(page, "BUTTON# Greywood Choir", "ArrowDown");
  await page.keyboard.press("Enter");
  await crumbs(page, /Greywood Choir/);
  await focusOn(page, "BUTTON# Evensong", "the artist's albums");
  await page.keyboard.press("Enter");
  await crumbs(page, /Evensong — 6 songs$/);
  const titles = await titlesShown(page);
  check(JSON.stringify(titles) === JSON.stringify(["Kyrie", "Kyrie", "Gloria", "Gloria", "Nunc Dimittis", "Nunc Dimittis"]),
        "the album in track order: " + titles);
  await focusOn(page, "BUTTON# Evensong", "the album keeps the focus");

  // On through the crumbs and the columns to the list, every stop showing its focus.
  for (let i = 0; i < 20 && !(await focused(page)).startsWith("DIV#grid"); i++) {
    await page.keyboard.press("Tab");
    await focusShown(page);
  }
  await focusOn(page, "DIV#grid", "Tab reaches the list");
  await page.keyboard.press(" ");
  await playingNow(page);
  await nowTitle(page, "Kyrie");
  await page.keyboard.press("n");
  await nowTitle(page, "Kyrie");  // the second Kyrie, of the second copy
  await page.keyboard.press("n");
  await nowTitle(page, "Gloria");
  // Escape closes the song, then goes up to the artist and to all songs.
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => document.getElementById("detail").hidden);
  await page.keyboard.press("Escape");
  await crumbs(page, /Greywood Choir — 6 songs$/);
  await page.keyboard.press("Escape");
  await crumbs(page, /^All songs — [\d,]+ songs$/);
  await page.close();
}

// On a 375x667 window: nothing wider than the window, the main controls on screen, no layout
// shift while the page loads.
async function phoneSized(page, url) {
  await page.addInitScript(() => {
    window.shifted = 0;
    new PerformanceObserver((list) => { for (const e of list.getEntries()) if (!e.hadRecentInput) window.shifted += e.value; })
      .observe({ type: "layout-shift", buffered: true });
  });
  await page.goto(url);
  await page.locator("#rows .row").first().waitFor();
  await page.waitForTimeout(500);
  const shifted = await page.evaluate(() => window.shifted);
  check(shifted < 0.02, "the page does not shift as it loads: " + shifted);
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
  await accessible(page, "the songs on a phone");
  await onScreen(page.locator("#search"), "the search");
  for (const view of ["Songs", "Most played", "Albums", "Playlists", "Stats", "Import & update"]) {
    await onScreen(page.locator("nav a", { hasText: view }), "the " + view + " link");
  }
  await onScreen(page.locator("#browse button").first(), "the first artist");
  await onScreen(page.locator("#rows .row").first(), "the first song");
  for (const control of ["#prev", "#play", "#next", "#seek", "#queue-button"]) await onScreen(page.locator(control), control);
  await page.locator("#rows .row").first().tap();
  for (const action of ["Play", "Mark played", "Remove"]) {
    await onScreen(page.locator("#detail button", { hasText: new RegExp("^" + action + "$") }), "the " + action + " button");
  }
  await onScreen(page.locator("#rows .row[aria-selected='true']"), "the picked song");
  await noOverflow("a song's details");
  await page.locator("nav a", { hasText: "Stats" }).tap();
  await page.locator("#stats-view table.bars").first().waitFor();
  const label = await page.evaluate(() => parseFloat(getComputedStyle(document.querySelector("#stats-view .bars th")).fontSize));
  check(label >= 12, "the charts' labels are readable: " + label + " px");
  await noOverflow("the stats");
  await page.locator("nav a", { hasText: "Import & update" }).tap();
  await onScreen(page.locator("#import-start"), "the Import button");
  await onScreen(page.locator("#update-start"), "the Update button");
  await noOverflow("import and update");
  await accessible(page, "import and update on a phone");
  if (process.env.MERVALE_PHONE_SHOT) await page.screenshot({ path: process.env.MERVALE_PHONE_SHOT });
  await page.close();
}

// An empty library says how to import.
async function emptyLibrary(browser) {
  const served = await startServer(0, path.join(root, "empty"));
  const page = await browser.newPage({ viewport: { width: 1100, height: 700 } });
  await page.goto(served.login);
  await page.locator("#empty", { hasText: "The library is empty" }).waitFor();
  check(await page.locator("#empty", { hasText: "mervale import" }).count() === 1, "it says how to import");
  await accessible(page, "an empty library");
  await page.close();
  await stopServer(served);
}

const bulk = path.join(root, "bulk");

// The albums as a grid of covers; playlists made from a song's details, reordered with the
// keyboard and by dragging, played from a place with the next one following, a place taken out,
// renamed and deleted; a saved search beside them; the covers in the album's header and the bar.
async function playlistsAndCovers(page, url) {
  await page.goto(url + "?view=albums");
  const albums = page.locator("#album-grid li");
  await albums.nth(3).waitFor();
  check(await albums.count() === 4, "the grid shows the 4 albums");
  const cover = await albums.first().locator("img").getAttribute("src");
  check(/^\/api\/songs\/\d+\/cover$/.test(cover), "an album shows its first song's cover: " + cover);
  check(await albums.first().locator("img").getAttribute("loading") === "lazy", "the covers load as they come into view");
  await accessible(page, "the albums");
  await albums.filter({ hasText: "Night Lines" }).locator("button").click();
  await crumbs(page, /Night Lines — 3 songs$/);
  await page.locator("#crumbs img").waitFor();

  // The album's songs into a new playlist, from one song's details.
  await page.locator("#rows .row", { hasText: "Late Train" }).click();
  await page.locator("#detail button", { hasText: "Add to playlist…" }).click();
  await page.locator("#add-to-list").waitFor();
  await accessible(page, "the playlist dialog");
  await page.fill("#add-to-list-name", "Road");
  await page.check('input[name="add-what"][value="list"]');
  await page.locator("#add-to-list-yes").click();
  await page.locator("#message", { hasText: "Added 3 songs to “Road”." }).waitFor();

  await page.locator("nav a", { hasText: "Playlists" }).click();
  await page.locator("#lists-plain button", { hasText: "Road" }).click();
  const places = page.locator("#places .place");
  await places.nth(2).waitFor();
  const order = () => places.allInnerTexts().then((t) => t.map((x) => x.split(" — ")[0]).join(", "));
  check(await order() === "Blue Hour, Late Train, Quiet Harbour", "the playlist holds the album in order: " + await order());
  check(/[?&]list=\d+/.test(page.url()), "the playlist has its address: " + page.url());
  await accessible(page, "a playlist");

  // Reordered with the keyboard, then by dragging.
  await page.locator("#list-pane a", { hasText: "Export M3U8" }).focus();
  await page.keyboard.press("Tab");
  await focusOn(page, "BUTTON# Blue Hour", "Tab reaches the first place");
  await page.keyboard.press("Alt+ArrowDown");
  await page.waitForFunction(() => /^Late Train/.test(document.querySelector("#places .place").textContent));
  check(await order() === "Late Train, Blue Hour, Quiet Harbour", "Alt+↓ moves a place down: " + await order());
  await focusOn(page, "BUTTON# Blue Hour", "the moved place keeps the focus");
  await page.locator("#places li").nth(2).dragTo(page.locator("#places li").nth(0));
  await page.waitForFunction(() => /^Quiet Harbour/.test(document.querySelector("#places .place").textContent));
  check(await order() === "Quiet Harbour, Late Train, Blue Hour", "a dragged place lands where it is dropped: " + await order());
  await page.reload();
  await places.nth(2).waitFor();
  check(await order() === "Quiet Harbour, Late Train, Blue Hour", "the order is the server's");

  // Played from the second place, the next one following; the bar shows the cover.
  await places.nth(1).click();
  await nowTitle(page, "Late Train");
  await playingNow(page);
  check(/\/api\/songs\/\d+\/cover$/.test(await page.locator("#now-cover").getAttribute("src")), "the bar shows the song's cover");
  await page.locator("#next").click();
  await nowTitle(page, "Blue Hour");

  await page.locator("#places li", { hasText: "Quiet Harbour" }).locator("button", { hasText: "✕" }).click();
  await page.waitForFunction(() => document.querySelectorAll("#places li").length === 2);

  // A saved search beside it: its songs are what the query finds, in its order.
  await page.fill("#search-new-name", "Ada");
  await page.fill("#search-new-query", "artist:ada");
  await page.fill("#search-new-sort", "-title");
  await page.locator("#search-new button").click();
  await page.locator("#lists-search button", { hasText: "Ada" }).waitFor();
  await page.waitForFunction(() => document.querySelectorAll("#places li").length === 3 && !document.querySelector("#places .grip"));
  check(await order() === "Quiet Harbour, Late Train, Blue Hour", "the saved search in its order: " + await order());

  await page.locator("#lists-plain button", { hasText: "Road" }).click();
  // Renamed in place: Escape keeps the name, Enter takes the new one; the focus returns to Rename.
  await page.locator("#list-pane button", { hasText: "Rename" }).click();
  await page.locator("#list-rename:focus").waitFor();
  check(await page.inputValue("#list-rename") === "Road", "the name is there to edit");
  await accessible(page, "a playlist's name being edited");
  await page.keyboard.type("Lost");
  await page.keyboard.press("Escape");
  await page.locator("#list-pane h2", { hasText: "Road" }).waitFor();
  await focusOn(page, "BUTTON#list-rename-button Rename", "Escape returns to Rename");
  await page.keyboard.press("Enter");
  await page.locator("#list-rename:focus").waitFor();
  await page.fill("#list-rename", "Trip");
  await page.keyboard.press("Enter");
  await page.locator("#list-pane h2", { hasText: "Trip" }).waitFor();
  await page.locator("#lists-plain button", { hasText: "Trip" }).waitFor();
  await focusOn(page, "BUTTON#list-rename-button Rename", "the focus returns to Rename");
  await page.locator("#list-pane button", { hasText: "Delete" }).click();
  await page.locator("#confirm-yes").click();
  await page.waitForFunction(() => !/Trip/.test(document.getElementById("lists-plain").textContent));
  await page.locator("#queue-button").click();
  check(/the playlist Road/.test(await page.locator("#queue-source").innerText()), "the queue says where it came from");
  await page.locator("#queue-button").click();
}

async function main() {
  mervale("demo", path.join(root, "music"));
  mervale("import", path.join(root, "music"));
  mervale("demo", path.join(root, "home", "more"));
  // Many names of one song: an import of them takes long enough to stop it, on one song's disk.
  const one = path.join(root, "music", "Ada Quartet", "Night Lines", "01 Blue Hour.mp3");
  for (const folder of [bulk, bulk + "-2"]) {
    fs.mkdirSync(folder);
    for (let i = 0; i < 20000; i++) fs.linkSync(one, path.join(folder, "song" + i + ".mp3"));
  }
  let served = await startServer(0);
  const root_ = process.getuid?.() === 0;
  const browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    chromiumSandbox: !root_,  // Chromium will not start as root with its sandbox
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", "--autoplay-policy=no-user-gesture-required"],
  });
  const failures = [];
  const watch = (page) => {
    page.on("pageerror", (error) => failures.push(error.message));
    if (process.env.DEBUG) page.on("console", (m) => console.log("console", m.text()));
  };
  try {
    const context = await browser.newContext({ viewport: { width: 1100, height: 700 } });
    context.on("page", watch);
    await context.addInitScript(recordMediaHandlers);
    // The one-time address lets this browser in; without it, only how to open the library shows.
    const stranger = await browser.newPage();
    for (const address of [served.url, served.login.replace(/token=[0-9a-f]+/, "token=" + "0".repeat(32))]) {
      await stranger.goto(address);
      const text = await stranger.locator("body").innerText();
      check(/mervale serve/.test(text) && !(await stranger.locator("#grid").count()),
            address + " without the cookie shows only how to open the library: " + text);
    }
    await stranger.close();
    const door = await context.newPage();
    await door.goto(served.login);
    await door.waitForURL(served.url);  // the one-time address moves on to the page
    await door.locator("#rows .row").first().waitFor();
    await door.close();
    await browseAndPlay(await context.newPage(), served.url);
    await playlistsAndCovers(await context.newPage(), served.url);
    await songChanges(await context.newPage(), served.url);
    const page = await runs(context, served.url);
    if (screenshot) {
      await page.locator("nav a", { hasText: "Songs" }).click();
      await page.locator("#rows .row").first().waitFor();
      await page.locator("#rows .row").nth(2).dblclick();
      await page.locator("#queue-button").click();
      await page.waitForTimeout(1500);
      await page.screenshot({ path: screenshot });
      await page.locator("#queue-button").click();
      await page.locator("nav a", { hasText: "Import & update" }).click();
    }
    served = await serverLostAndFound(page, served);
    await context.close();
    await themes(browser, served.url);
    const keys = await newBrowserPage(browser, { viewport: { width: 1100, height: 700 } });
    watch(keys);
    await keyboardAlone(keys, served.url);
    const phone = await newBrowserPage(browser, { viewport: { width: 375, height: 667 }, isMobile: true, hasTouch: true });
    watch(phone);
    await phoneSized(phone, served.url);
    await emptyLibrary(browser);
    check(failures.length === 0, "errors in the page: " + failures.join("; "));
  } finally {
    await browser.close();
    served.server.kill("SIGTERM");
  }
  const code = await served.ended;
  check(code === 0, "the server exits 0 on SIGTERM, not " + code);
  fs.rmSync(root, { recursive: true, force: true });
  console.log("Browser test passed.");
}

main().catch((error) => {
  console.error("Browser test failed: " + (process.env.DEBUG ? error.stack : error.message));
  console.error("(the files are in " + root + ")");
  process.exit(1);
});
