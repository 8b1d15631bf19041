// The page core against a fake bridge: calls and their errors, jobs, change batches, the dialog,
// the log box, navigation and the start with its window tour.
import assert from "node:assert/strict";
import { test } from "node:test";
import { ENTRY, key, openPage, settle, startAnswers } from "./harness.js";
import * as registry from "../../ui/views/registry.js";
import { view as doctorView } from "../../ui/views/doctor.js";

// One page at a time: opening the next closes the last.
let page = null;
async function open(answers) {
    if (page) page.close();
    page = await openPage(answers);
    return page;
}

test("the app object has its members in order", async () => {
    const { app } = await open();
    assert.deepEqual(Object.keys(app), [
        "call", "area", "mod", "onMod", "setMod", "show", "on", "emit", "changed", "onChanged",
        "ask", "tell", "job", "busy", "getLogs", "openLink", "appVersion", "appJustUpdated",
        "checkAppVersion",
    ]);
});

test("a failed call throws a CallError from an object or a text", async () => {
    const { app, core } = await open(
        startAnswers({
            install: () => {
                throw { code: "busy", message: "Another job runs.", fix: "Wait for it.", refused: true,
                    details: { pid: 7 } };
            },
            bare: () => {
                throw { message: "Only a message." };
            },
            guard_call: (args) => args,
        }),
    );
    const cases = [
        ["install", { message: "Another job runs.", code: "busy", fix: "Wait for it.", refused: true, details: { pid: 7 } }],
        ["bare", { message: "Only a message.", code: "error", fix: "", refused: false, details: null }],
        ["open_folder", { message: "Command open_folder not found", code: "error", fix: "", refused: false, details: null }],
    ];
    for (const [command, want] of cases) {
        const error = await app.call(command).then(() => null, (e) => e);
        assert.ok(error instanceof core.CallError, command);
        const got = { message: error.message, code: error.code, fix: error.fix, refused: error.refused, details: error.details };
        assert.deepEqual(got, want, command);
        assert.equal(String(error), want.message);
    }
    assert.deepEqual(await app.area("guard", "scan"), { verb: "scan", args: {} });
    assert.deepEqual(page.bridge.calls.at(-1), { command: "guard_call", args: { verb: "scan", args: {} } });
    // openLink passes the bridge's own failure, a plain text.
    assert.equal(await app.openLink("https://x.invalid/").catch((e) => e), "Command open_link not found");
});

test("one job at a time; progress goes to the running job; a throwing job still ends", async () => {
    let finish;
    const { app, bridge } = await open();
    const events = [];
    app.on("busy", (b) => events.push(`busy ${b}`));
    app.on("job-done", () => events.push("job-done"));
    const seen = [];

    bridge.send("kirv-progress", { text: "stray", done: 0, total: 0 }); // no job: dropped
    const first = app.job((p) => seen.push(p), () => new Promise((resolve) => (finish = resolve)));
    assert.equal(app.busy(), true);
    let secondRan = false;
    assert.equal(await app.job(() => {}, () => (secondRan = true)), null);
    assert.equal(secondRan, false);
    bridge.send("kirv-progress", { stage: "download", text: "Downloading", done: 1, total: 2 });
    finish("installed");
    assert.equal(await first, "installed");
    assert.deepEqual(seen, [
        { text: "Working…", done: 0, total: 0 },
        { stage: "download", text: "Downloading", done: 1, total: 2 },
        null,
    ]);
    assert.deepEqual(events, ["busy true", "busy false", "job-done"]);
    assert.equal(app.busy(), false);

    events.length = 0;
    seen.length = 0;
    const failure = await app
        .job((p) => seen.push(p), async () => {
            throw new Error("broke");
        })
        .catch((e) => e.message);
    assert.equal(failure, "broke");
    assert.deepEqual(seen, [{ text: "Working…", done: 0, total: 0 }, null]);
    assert.deepEqual(events, ["busy true", "busy false", "job-done"]);
    assert.equal(app.busy(), false);

    // A job without a progress function: events during it are dropped; it still runs.
    assert.equal(await app.job(null, () => { bridge.send("kirv-progress", { text: "x", done: 0, total: 0 }); return 5; }), 5);
    assert.deepEqual(seen, [{ text: "Working…", done: 0, total: 0 }, null]);
});

test("a job a page before this one started keeps the page busy, with its progress, until it ends", async () => {
    const { app, bridge, $ } = await open(startAnswers({ stop_launch: { stopped: true } }));
    await page.started;
    const events = [];
    app.on("busy", (b) => events.push(`busy ${b}`));
    app.on("job-done", () => events.push("job-done"));
    const box = $("still");
    const stop = $("still-stop");
    assert.equal(box.hidden, true);

    // An Install that downloads, then waits: the box, its progress, Stop waiting once it waits;
    // no job of this page meanwhile.
    bridge.send("earlier-job", { running: true, stop: { modId: "kirv" } });
    await settle();
    assert.deepEqual(events, ["busy true"]);
    assert.equal(app.busy(), true);
    assert.equal(box.hidden, false);
    assert.equal(box.querySelector(".still-title").textContent, "Still busy with what you started");
    assert.equal($("still-text").textContent, "Working…");
    assert.equal(stop.hidden, true);
    let ran = false;
    assert.equal(await app.job(null, () => (ran = true)), null);
    assert.equal(ran, false);
    bridge.send("kirv-progress", { stage: "download", text: "Downloading 1 of 4 files", done: 1, total: 4 });
    assert.equal($("still-fill").style.width, "25%");
    assert.equal(stop.hidden, true);
    bridge.send("kirv-progress", { stage: "wait", text: "Waiting for Plutonium", done: 0, total: 0, doing: "Waiting for Plutonium" });
    assert.equal($("still-text").textContent, "Waiting for Plutonium");
    assert.equal(stop.hidden, false);
    stop.click();
    await settle();
    assert.deepEqual(bridge.called("stop_launch"), [{ modId: "kirv" }]);
    assert.equal(stop.disabled, true);
    // Told again (a page that ended once more hears it anew): still the one job.
    bridge.send("earlier-job", { running: true, stop: null });
    await settle();
    assert.equal(stop.hidden, true);
    assert.deepEqual(events, ["busy true"]);

    bridge.send("earlier-job", { running: false });
    await settle();
    assert.deepEqual(events, ["busy true", "busy false", "job-done"]);
    assert.equal(app.busy(), false);
    assert.equal(box.hidden, true);
    // Its end told again, or an end without a job: nothing.
    bridge.send("earlier-job", { running: false });
    await settle();
    assert.deepEqual(events, ["busy true", "busy false", "job-done"]);

    // Told while a job of this page runs: followed once that job ends.
    events.length = 0;
    let finish;
    const own = app.job(null, () => new Promise((resolve) => (finish = resolve)));
    bridge.send("earlier-job", { running: true, stop: null });
    await settle();
    assert.equal(box.hidden, true);
    finish();
    await own;
    await settle();
    assert.deepEqual(events, ["busy true", "busy false", "job-done", "busy true"]);
    assert.equal(box.hidden, false);
    assert.equal(stop.hidden, true);
    bridge.send("earlier-job", { running: false });
    await settle();
    assert.equal(app.busy(), false);
});

test("Stop waiting for a job a page before this one started: offered only while it waits, and never left dead", async () => {
    const NOTHING = "Nothing is waiting to start: Plutonium starts as it always does.";
    let answer = null;
    const { bridge, $ } = await open(startAnswers({ stop_launch: () => answer() }));
    await page.started;
    const stop = $("still-stop");
    const said = $("still-said");
    const shown = () => [stop.hidden ? null : stop.disabled ? "off" : "on", said.hidden ? null : said.textContent];
    const press = async () => {
        stop.click();
        await settle();
    };
    const download = { stage: "download", text: "Downloading 1 of 4 files", done: 1, total: 4 };
    const waits = { stage: "wait", text: "Waiting for Plutonium", done: 0, total: 0, doing: "Waiting for Plutonium" };
    const stopped = () => ({ stopped: true, message: "Stopped waiting for Plutonium." });

    // Told while the Install downloads: no Stop waiting, and a press reaches nothing.
    bridge.send("earlier-job", { running: true, stop: { modId: "kirv" } });
    await settle();
    bridge.send("kirv-progress", download);
    assert.deepEqual(shown(), [null, null]);
    await press();
    assert.deepEqual(bridge.called("stop_launch"), []);

    // Each step: the progress that comes (none for no step), the answer to a press (none for no
    // press), and what the box shows then.
    const steps = [
        ["its wait begins", waits, null, ["on", null]],
        ["a press the backend says stopped nothing", null, () => ({ stopped: false, message: NOTHING }), ["on", NOTHING]],
        ["the wait goes on", waits, null, ["on", NOTHING]],
        ["a press that fails", null, () => { throw { code: "app_folder", message: "Couldn't tell the waiting Install to stop." }; }, ["on", "Couldn't tell the waiting Install to stop."]],
        ["a press that stops it", null, stopped, ["off", null]],
        ["its wait still goes on", waits, null, ["on", null]],
        ["the wait ends: Plutonium came", { stage: "apply", text: "Plutonium is there. Putting Grelmoor in place", done: 0, total: 0 }, null, [null, null]],
    ];
    for (const [name, progress, reply, want] of steps) {
        const presses = bridge.called("stop_launch").length;
        if (progress) bridge.send("kirv-progress", progress);
        if (reply) {
            answer = reply;
            await press();
            assert.equal(bridge.called("stop_launch").length, presses + 1, name);
            assert.deepEqual(bridge.called("stop_launch").at(-1), { modId: "kirv" }, name);
        }
        assert.deepEqual(shown(), want, name);
    }
    // A press while one is out calls nothing more.
    bridge.send("kirv-progress", waits);
    let release;
    answer = () => new Promise((resolve) => (release = resolve));
    await press();
    assert.deepEqual(shown(), ["off", null]);
    const pressed = bridge.called("stop_launch").length;
    await press();
    assert.equal(bridge.called("stop_launch").length, pressed);
    release(stopped());
    await settle();
    bridge.send("earlier-job", { running: false });
    await settle();
    assert.equal($("still").hidden, true);
    assert.deepEqual(shown(), [null, null]);

    // A Play: offered until the game is seen starting; a job whose wait can't be stopped never.
    bridge.send("earlier-job", { running: true, stop: { modId: null } });
    await settle();
    bridge.send("kirv-progress", { stage: "launch", text: "Starting Plutonium.", done: 0, total: 0 });
    assert.deepEqual(shown(), ["on", null]);
    bridge.send("kirv-progress", { stage: "launch", text: "Black Ops II is starting with Grelmoor.", done: 1, total: 2 });
    assert.deepEqual(shown(), [null, null]);
    bridge.send("earlier-job", { running: false });
    await settle();
    bridge.send("earlier-job", { running: true, stop: null });
    await settle();
    bridge.send("kirv-progress", waits);
    assert.deepEqual(shown(), [null, null]);
    bridge.send("earlier-job", { running: false });
    await settle();
});

test("change notices within 150 ms go out as one batch per listener", async () => {
    const { app, clock } = await open();
    await clock.tick(1000); // the start's own "mode" and "app-version" notices
    const got = { all: [], game: [], folder: [], list: [] };
    app.onChanged("*", (c) => got.all.push(c));
    app.onChanged("game", (c) => got.game.push(c));
    app.onChanged("plutonium-folder", (c) => got.folder.push(c));
    app.onChanged(["plutonium-folder", "mods"], (c) => got.list.push(c));
    app.onChanged("*", () => {
        throw new Error("a broken listener");
    });
    app.changed("mods", "a");
    await clock.tick(100);
    app.changed("game", "b");
    await clock.tick(100);
    app.changed("mods", "c");
    await clock.tick(149);
    assert.equal(got.all.length, 0);
    await clock.tick(1);
    assert.deepEqual(got.all, [{ what: ["mods", "game"], data: { mods: "c", game: "b" } }]);
    assert.deepEqual(got.game, [{ what: ["game"], data: { game: "b" } }]);
    assert.deepEqual(got.folder, []);
    assert.deepEqual(got.list, [{ what: ["mods"], data: { mods: "c" } }]);
    await clock.tick(1000);
    assert.equal(got.all.length, 1);
});

test("bus handlers run in order and one that throws doesn't stop the next", async () => {
    const { app } = await open();
    const order = [];
    app.on("doctor:run", (fix) => order.push(["a", fix]));
    app.on("doctor:run", () => {
        throw new Error("broken");
    });
    app.on("doctor:run", (fix) => order.push(["c", fix]));
    app.emit("doctor:run", true);
    assert.deepEqual(order, [["a", true], ["c", true]]);
});

test("the dialog: labels, focus order, wrap, Escape and the focus given back", async () => {
    const { app, $, document } = await open();
    const opener = document.createElement("button");
    opener.textContent = "Remove";
    document.querySelector(".panel.active").append(opener);
    opener.focus();

    const answer = app.ask("Remove Grelmoor?", "Its files go.", "Remove");
    assert.equal($("modal").hidden, false);
    assert.equal($("modal").getAttribute("role"), "dialog");
    assert.equal($("modal").getAttribute("aria-modal"), "true");
    assert.equal($("modal").getAttribute("aria-labelledby"), "modal-title");
    assert.equal($("modal-title").textContent, "Remove Grelmoor?");
    assert.equal($("modal-text").textContent, "Its files go.");
    assert.equal($("modal-yes").textContent, "Remove");
    assert.equal($("modal-no").textContent, "Cancel");
    assert.equal($("modal-no").hidden, false);
    assert.equal(document.activeElement, $("modal-no"));
    const tabs = [];
    for (const shift of [false, false, false, true, true]) {
        const event = key(page, "Tab", shift);
        assert.equal(event.defaultPrevented, true);
        tabs.push(document.activeElement.id);
    }
    assert.deepEqual(tabs, ["modal-yes", "modal-no", "modal-yes", "modal-no", "modal-yes"]);
    key(page, "Escape");
    assert.equal(await answer, false);
    assert.equal($("modal").hidden, true);
    assert.equal(document.activeElement, opener);

    // tell: one button; OK gives true.
    opener.focus();
    const told = app.tell("Done", "All right.");
    assert.equal($("modal-no").hidden, true);
    assert.equal($("modal-yes").textContent, "OK");
    assert.equal(document.activeElement, $("modal-yes"));
    key(page, "Tab");
    assert.equal(document.activeElement, $("modal-yes"));
    $("modal-yes").click();
    assert.equal(await told, true);
    const again = app.tell("Again", "x");
    key(page, "Escape");
    assert.equal(await again, false);

    // A text taller than its box joins the focus order.
    const box = $("modal-text");
    Object.defineProperty(box, "scrollHeight", { configurable: true, value: 900 });
    Object.defineProperty(box, "clientHeight", { configurable: true, value: 420 });
    const long = app.ask("Read this", "A long text.", "Go on", "Stop");
    assert.equal(box.tabIndex, 0);
    const order = [];
    for (let i = 0; i < 3; i++) {
        key(page, "Tab");
        order.push(document.activeElement.id);
    }
    assert.deepEqual(order, ["modal-yes", "modal-text", "modal-no"]);
    $("modal-no").click();
    assert.equal(await long, false);
});

test("a dialog opened by a click, then Tab and Escape: the keyboard's mark and the focus given back", async () => {
    const { app, $, document, dom } = await open();
    const root = document.documentElement;
    const opener = document.createElement("button");
    opener.textContent = "Remove";
    document.querySelector(".panel.active").append(opener);
    let answer = null;
    opener.addEventListener("click", () => (answer = app.ask("Remove Grelmoor?", "Its files go.", "Yes, remove")));
    const press = () => opener.dispatchEvent(new dom.window.MouseEvent("mousedown", { bubbles: true }));
    key(page, "Tab");
    assert.equal(root.classList.contains("keys"), true);
    // A click that leaves the focus where it was (as WebKit's may): the dialog still gives it
    // back to the button that was pressed.
    press();
    opener.click();
    assert.equal(root.classList.contains("keys"), false);
    assert.equal(document.activeElement, $("modal-no"));
    key(page, "Tab");
    assert.equal(root.classList.contains("keys"), true);
    assert.equal(document.activeElement, $("modal-yes"));
    key(page, "Escape");
    assert.equal(await answer, false);
    assert.equal($("modal").hidden, true);
    assert.equal(document.activeElement, opener);
    assert.equal(root.classList.contains("keys"), true);
    press();
    assert.equal(root.classList.contains("keys"), false);
});

test("the log box is a dialog: the focus inside, Tab kept inside, Escape gives it back", async () => {
    const bundle = { path: "/d/KirV-log-1.zip", included: ["log.txt"], no_game_log: false, tail: "end", message: "Saved." };
    const { app, $, bridge, document } = await open(startAnswers({ save_logs: bundle }));
    const opener = document.createElement("button");
    opener.textContent = "Get my game log";
    document.querySelector(".panel.active").append(opener);
    opener.focus();
    await app.getLogs(null, null);
    const box = $("logbox");
    assert.deepEqual(["role", "aria-modal", "aria-labelledby"].map((a) => box.getAttribute(a)), ["dialog", "true", "logbox-title"]);
    assert.equal(document.activeElement, $("logbox-done"));
    const order = [];
    for (const shift of [false, false, false, true]) {
        assert.equal(key(page, "Tab", shift).defaultPrevented, true);
        order.push(document.activeElement.id);
    }
    assert.deepEqual(order, ["logbox-copy", "logbox-show", "logbox-done", "logbox-show"]);
    key(page, "Escape");
    assert.equal(box.hidden, true);
    assert.equal(document.activeElement, opener);
    // Closed, the box no longer takes the keys.
    assert.equal(key(page, "Tab").defaultPrevented, false);

    // Without a tail the copy button is out of the order; Done closes it the same way.
    bridge.answers.save_logs = { ...bundle, tail: "" };
    opener.focus();
    await app.getLogs(null, null);
    key(page, "Tab");
    assert.equal(document.activeElement, $("logbox-show"));
    key(page, "Tab");
    assert.equal(document.activeElement, $("logbox-done"));
    $("logbox-done").click();
    assert.equal(box.hidden, true);
    assert.equal(document.activeElement, opener);
});

test("the focus goes to the nearest card's first usable button when the opener is gone", async () => {
    const { app, $, document } = await open();
    const panel = document.querySelector(".panel.active");
    const card = document.createElement("div");
    card.className = "mod-go";
    const off = document.createElement("button");
    off.disabled = true;
    const opener = document.createElement("button");
    const next = document.createElement("button");
    card.append(off, opener, next);
    panel.append(card);
    opener.focus();
    const answer = app.ask("Sure?", "x", "Yes");
    opener.disabled = true; // the card was redrawn with it off
    $("modal-yes").click();
    assert.equal(await answer, true);
    assert.equal(document.activeElement, next);

    // Gone from the page: the first usable button of the active panel.
    const first = document.createElement("button");
    panel.prepend(first);
    next.focus();
    const again = app.ask("Sure?", "x", "Yes");
    card.remove();
    $("modal-yes").click();
    await again;
    assert.equal(document.activeElement, first);
});

test("the log box shows the bundle, copies the tail and names Grelmoor without a catalogue", async () => {
    const bundle = {
        path: "/home/p/Downloads/KirV-log-1.zip",
        size: 10,
        included: ["console_zm.log", "log.txt"],
        no_game_log: false,
        tail: "line 1\nline 2",
        message: "Saved KirV-log-1.zip in Downloads.",
    };
    const { app, $, bridge, dom } = await open(
        startAnswers({
            library_list: () => {
                throw "library broke";
            },
            save_logs: bundle,
            show_file: null,
        }),
    );
    assert.equal(app.mod(), null);
    // Home still shows, and its mod listener heard null.
    assert.equal(page.document.querySelector(".panel.active").id, "tab-library");
    assert.match($("tab-library").textContent, /Nothing installed yet\./);
    const copied = [];
    Object.defineProperty(dom.window.navigator, "clipboard", {
        configurable: true,
        value: { writeText: async (text) => copied.push(text) },
    });
    const progress = [];
    await app.getLogs((p) => progress.push(p), () => assert.fail("no error expected"));
    assert.deepEqual(progress, [{ text: "Working…", done: 0, total: 0 }, null]);
    assert.equal($("logbox").hidden, false);
    assert.equal($("logbox-title").textContent, "Your log is ready");
    assert.equal($("logbox-text").textContent, bundle.message);
    assert.deepEqual([...$("logbox-list").children].map((li) => li.textContent), bundle.included);
    assert.equal($("logbox-copy").hidden, false);
    assert.equal($("logbox-copied").hidden, true);
    $("logbox-copy").click();
    await settle();
    assert.deepEqual(copied, ["Grelmoor game log (the end):\n```\nline 1\nline 2\n```"]);
    assert.equal($("logbox-copied").hidden, false);
    $("logbox-show").click();
    await settle();
    assert.deepEqual(bridge.called("show_file"), [{ path: bundle.path }]);
    $("logbox-done").click();
    assert.equal($("logbox").hidden, true);

    // No game log and no tail; then a failure goes to onError and the box stays closed.
    bridge.answers.save_logs = { ...bundle, no_game_log: true, tail: "" };
    await app.getLogs(null, null);
    assert.equal($("logbox-title").textContent, "Saved, but the game has no log yet");
    assert.equal($("logbox-copy").hidden, true);
    $("logbox-done").click();
    bridge.answers.save_logs = () => {
        throw { code: "logs", message: "The log couldn't be saved." };
    };
    const errors = [];
    await app.getLogs(null, (text) => errors.push(text));
    assert.deepEqual(errors, ["The log couldn't be saved."]);
    assert.equal($("logbox").hidden, true);
});

test("the start: views noted, Home shown, the mod set, the update note in the navigation", async () => {
    const answers = startAnswers({
        app_started: { updated: { from: "0.0.9", to: "0.1.0" } },
        app_version: { have: "0.1.0", newer: true, newest: { version: "0.2.0" } },
    });
    const { app, bridge, document, isStarted } = await open(answers);
    assert.equal(isStarted(), true);
    assert.deepEqual(bridge.called("window_note"), [
        { what: "views", ids: ["library", "releases", "doctor", "about"] },
        { what: "mounted", ids: ["library"] },
    ]);
    assert.equal(document.body.dataset.mode, "online");
    assert.deepEqual(app.mod(), ENTRY);
    assert.deepEqual(app.appJustUpdated(), { from: "0.0.9", to: "0.1.0" });
    assert.deepEqual(app.appVersion(), answers.app_version);
    assert.deepEqual([...document.querySelectorAll(".panel")].map((p) => [p.id, p.classList.contains("active")]), [
        ["tab-library", true], ["tab-releases", false], ["tab-doctor", false], ["tab-about", false],
    ]);
    // The catalogue is asked first, while the views load; Home, the first view, comes with the
    // window and doesn't arrive like a view the player goes to.
    assert.equal(bridge.calls[0].command, "library_list");
    assert.deepEqual([...document.querySelectorAll(".panel.first-view")].map((p) => p.id), ["tab-library"]);
    const groups = [...document.querySelectorAll("#tabs .nav-group")];
    assert.deepEqual(groups.map((g) => g.className), ["nav-group", "nav-group foot"]);
    assert.deepEqual(groups.map((g) => g.querySelector("[role=tablist]").getAttribute("aria-label")), ["Places", "Vantrel"]);
    assert.deepEqual([...document.querySelectorAll("#tabs .tab")].map((t) => [t.dataset.tab, t.textContent, t.getAttribute("aria-selected")]), [
        ["library", "Home", "true"], ["releases", "What's new", "false"], ["doctor", "Your setup", "false"], ["about", "This app", "false"],
    ]);
    const noteButton = groups[1].querySelector(".nav-note");
    assert.equal(noteButton.textContent, "A newer app is out: 0.2.0");
    const shows = [];
    app.on("show", (id) => shows.push(id));
    noteButton.click();
    assert.deepEqual(shows, ["about"]);
    assert.equal(document.querySelector("#tabs .tab.active").dataset.tab, "about");
    assert.equal(document.getElementById("tab-about").classList.contains("active"), true);
    assert.deepEqual([...document.querySelectorAll(".panel.first-view")], []);
    // The rail's buttons open their addresses through open_link.
    bridge.answers.open_link = null;
    const report = [...document.querySelectorAll("[data-url]")].find((b) => b.textContent === "Report a bug");
    report.click();
    await settle();
    assert.deepEqual(bridge.called("open_link"), [{ url: report.dataset.url }]);
    assert.match(report.dataset.url, /^https:\/\/[^/]+\/kirv#report$/);
    bridge.calls = bridge.calls.filter((c) => c.command !== "open_link");
    // Only the start's own commands went out, besides Home's status of its entry and the facts
    // This app read when the note showed it.
    assert.deepEqual([...new Set(bridge.calls.map((c) => c.command))].sort(), [
        "app_info", "app_started", "app_version", "library_list", "status", "window_note", "window_tour",
    ]);
});

test("a failed app_version leaves no note and keeps the problem", async () => {
    const { app, document } = await open(
        startAnswers({
            app_version: () => {
                throw { code: "offline", message: "The app couldn't reach the download server." };
            },
        }),
    );
    assert.deepEqual(app.appVersion(), {
        problem: { code: "offline", message: "The app couldn't reach the download server." },
    });
    assert.equal(document.querySelector(".nav-note"), null);
});

test("a view whose mount throws says so once; a module that fails to load is skipped", async () => {
    const mount = doctorView.mount;
    const load = registry.views[1];
    doctorView.mount = () => {
        throw new Error("no backend");
    };
    registry.views[1] = () => Promise.reject(new Error("fetch failed"));
    try {
        const { app, bridge, document } = await open();
        app.show("doctor");
        app.show("library");
        app.show("doctor");
        assert.equal(document.getElementById("tab-doctor").textContent,
            "This part of the app didn't start (Error: no backend).");
        assert.deepEqual(bridge.called("window_note"), [
            { what: "views", ids: ["library", "doctor", "about"] },
            { what: "skipped", ids: ["1"] },
            { what: "mounted", ids: ["library"] },
            { what: "view_failed", ids: ["doctor"] },
        ]);
        assert.equal(document.getElementById("tab-releases"), null);
        app.show("releases"); // not loaded: nothing happens
        assert.equal(document.querySelector(".panel.active").id, "tab-doctor");
    } finally {
        doctorView.mount = mount;
        registry.views[1] = load;
    }
});

test("the window tour shows every view for 2,500 ms, saves its text, shows Home again, then measures what moves", async () => {
    const texts = [];
    const { app, bridge, clock, document, isStarted } = await open(
        startAnswers({ window_tour: true, window_text: (args) => texts.push(args) }),
    );
    const active = () => document.querySelector(".panel.active").id;
    assert.equal(active(), "tab-library");
    await clock.tick(2499);
    assert.equal(texts.length, 0);
    await clock.tick(1);
    assert.deepEqual(texts.map((t) => t.id), ["library", "library-boxes"]);
    // jsdom lays nothing out: the boxes text holds the window's size alone.
    assert.equal(texts[1].text, "window 1024 768");
    assert.equal(active(), "tab-releases");
    await clock.tick(2500 * 3);
    await settle(20);
    assert.deepEqual(texts.map((t) => t.id), [
        "library", "library-boxes", "releases", "releases-boxes", "doctor", "doctor-boxes", "about", "about-boxes", "page",
    ]);
    assert.equal(isStarted(), true);
    assert.equal(active(), "tab-library");
    assert.deepEqual(bridge.called("window_note").map((n) => n.ids[0]), ["library", "library", "releases", "doctor", "about"]);

    // After the tour: a view shown again once it has settled, and each step of a job's progress.
    texts.length = 0;
    await clock.tick(2500);
    app.show("doctor");
    await clock.tick(2500);
    let finish;
    const running = app.job(() => {}, () => new Promise((resolve) => (finish = resolve)));
    bridge.send("kirv-progress", { stage: "check", text: "Checking", done: 1, total: 2 });
    finish();
    await running;
    bridge.send("kirv-progress", { stage: "check", text: "late", done: 2, total: 2 });
    await settle(10);
    assert.deepEqual(texts.map((t) => t.id), [
        "library-shown-text", "library-shown", "doctor-shown-text", "doctor-shown", "doctor-job-1", "doctor-job-2",
    ]);
    const measured = texts.filter((t) => !t.id.endsWith("-text"));
    assert.deepEqual(new Set(measured.map((t) => t.text)), new Set(["window 1024 768\nend"]));
    // Once the job has ended, the view's text as it draws the job's answer.
    await clock.tick(0);
    assert.deepEqual(texts.slice(6).map((t) => t.id), ["doctor-done-text"]);

    // A view's read that is still out as a job ends (Home reading its card again) holds the text
    // until it is answered.
    const held = [];
    bridge.answers.status = () => new Promise((resolve) => held.push(resolve));
    texts.length = 0;
    await app.job(null, async () => {});
    await settle(10);
    await clock.tick(0);
    assert.ok(held.length > 0);
    assert.deepEqual(texts, []);
    bridge.answers.status = {};
    for (const resolve of held) resolve({});
    await settle(10);
    await clock.tick(0);
    assert.deepEqual(texts.map((t) => t.id), ["doctor-done-text"]);
});
