// What's new against canned answers: the strip, the notice, each release card's tags and action
// cell, the notes three at a time and drawn card by card, install, and loads ordered by their
// generation.
import assert from "node:assert/strict";
import { test } from "node:test";
import { ENTRY, openPage, settle, startAnswers } from "./harness.js";

let page = null;
async function open(answers) {
    if (page) page.close();
    page = await openPage(answers);
    await page.started;
    page.app.show("releases");
    await settle(10);
    return page;
}
const panel = () => page.$("tab-releases");
const cards = () => [...panel().querySelectorAll(".wn-list .wn-card")];
const cardOf = (version) => cards().find((c) => c.dataset.version === version);
const tags = (card) => [...card.querySelectorAll(".wn-tag")].map((t) => [t.textContent, t.className]);
function held() {
    let release;
    const promise = new Promise((resolve) => (release = resolve));
    return { promise, release };
}

const FLAGS = { installed: "1.2.0", developer_copy: false, game_running: false, plutonium: { installed: true } };
const row = (version, more = {}) => ({
    version, published: "2026-03-04T10:00:00Z", channel: "stable", state: "earlier", newest: false, installed: false,
    pulled: false, summary: `Summary of ${version}`, listed_by: "feed", ...more,
});
function list(more = {}) {
    return {
        mod: { id: "kirv", name: "Grelmoor" }, feed: true, installed: "1.2.0", newest: "1.3.0", newest_from: "page",
        update_available: true, complete: true, problems: { feed: null, page: null },
        sources: { releases: "https://dl.vantrel.ai/feed/v1.json", notes: "", newest: "https://vantrel.ai/kirv/download" },
        releases: [row("1.3.0", { state: "newest", newest: true }), row("1.2.0", { state: "installed", installed: true })],
        ...more,
    };
}
const okNotes = (version, counts = { added: 0, changed: 0, fixed: 2, known_issues: 1 }) => ({
    version, notes_state: "ok", summary: `Notes of ${version}`, counts,
    notes: { summary: "", added: [], changed: [], fixed: ["f1", "f2"], known_issues: ["k1"] },
    notes_error: null,
});

test("a load: strip, cards, tags, counts, notes, sources", async () => {
    await open(startAnswers({ status: FLAGS, releases: list(), release_notes: ({ version }) => okNotes(version) }));
    const strip = panel().querySelector(".wn-strip").textContent;
    assert.equal(strip, "Installed: 1.2.0Newest: 1.3.0Update ready");
    assert.equal(panel().querySelector(".wn-head").classList.contains("art"), true);
    assert.equal(panel().querySelector(".wn-head p").textContent, "Every version of Grelmoor, newest first, with what each one fixed, added and changed.");
    const newest = cardOf("1.3.0");
    assert.deepEqual(tags(newest), [["Newest", "wn-tag newest"]]);
    assert.equal(newest.classList.contains("newest"), true);
    assert.equal(newest.querySelector(".wn-sum").textContent, "Notes of 1.3.0");
    assert.deepEqual([...newest.querySelectorAll(".wn-count")].map((c) => [c.textContent, c.className]), [
        ["2 fixed", "wn-count fixed"], ["1 known issue", "wn-count known"],
    ]);
    assert.equal(newest.querySelector(".wn-notes summary").textContent, "Read the full notes");
    assert.deepEqual([...newest.querySelectorAll(".wn-sec")].map((s) => s.textContent), ["Fixed", "Known issues"]);
    assert.equal(newest.querySelector(".wn-install").textContent, "Update to 1.3.0");
    assert.equal(newest.querySelector(".wn-install").disabled, false);
    assert.deepEqual(tags(cardOf("1.2.0")), [["Installed", "wn-tag installed"]]);
    assert.equal(cardOf("1.2.0").querySelector(".wn-act"), null);
    assert.equal(cardOf("1.2.0").querySelector(".wn-date").textContent, new Date("2026-03-04T10:00:00Z").toLocaleDateString(undefined, { year: "numeric", month: "short", day: "numeric" }));
    const sources = panel().querySelector(".wn-src");
    assert.equal(sources.querySelector("summary").textContent, "Where this comes from");
    assert.deepEqual([...sources.querySelectorAll("code")].map((c) => c.textContent), ["https://dl.vantrel.ai/feed/v1.json", "https://vantrel.ai/kirv/download"]);
    assert.deepEqual(page.bridge.called("status"), [{ online: true, modId: "kirv" }, { online: false, modId: "kirv" }]);
    assert.deepEqual(page.bridge.called("releases"), [{ modId: "kirv" }]);
});

test("the tags and the action cell of each kind of row", async () => {
    const answers = startAnswers({ status: FLAGS, release_notes: ({ version }) => okNotes(version) });
    const cases = [
        { name: "newest from the feed: no action cell", l: list({ newest_from: "feed" }), v: "1.3.0", tags: [["Newest", "wn-tag newest"]], act: null },
        { name: "newest installed", l: list({ installed: "1.3.0", update_available: false, releases: [row("1.3.0", { newest: true, installed: true, state: "newest" })] }), v: "1.3.0", tags: [["Newest", "wn-tag newest"], ["Installed", "wn-tag installed"]], act: "You have this one." },
        { name: "installed above the newest", l: list({ installed: "1.4.0", update_available: false, releases: [row("1.4.0", { state: "later", installed: true }), row("1.3.0", { newest: true, state: "newest" })] }), v: "1.3.0", tags: [["Newest", "wn-tag newest"]], act: "Your copy (1.4.0) is newer than this one." },
        { name: "a later row on a beta channel", l: list({ releases: [row("1.4.0-beta.1", { state: "later", channel: "beta" }), row("1.3.0", { newest: true })] }), v: "1.4.0-beta.1", tags: [["Not offered yet", "wn-tag"], ["beta", "wn-tag"]], act: null },
        { name: "a taken-back newest row", l: list({ releases: [row("1.3.0", { newest: true, pulled: true })] }), v: "1.3.0", tags: [["Taken back", "wn-tag bad"]], act: null, pulled: true },
        { name: "an earlier row", l: list({ releases: [row("1.3.0", { newest: true }), row("1.1.0")] }), v: "1.1.0", tags: [["Earlier", "wn-tag"]], act: null },
        { name: "nothing installed: Install", l: list({ installed: null, update_available: false }), v: "1.3.0", tags: [["Newest", "wn-tag newest"]], act: "Install" },
    ];
    await open(answers);
    for (const c of cases) {
        page.bridge.answers.releases = c.l;
        page.app.emit("job-done");
        await settle(10);
        const card = cardOf(c.v);
        assert.deepEqual(tags(card), c.tags, c.name);
        const cell = card.querySelector(".wn-act");
        assert.equal(cell ? (cell.querySelector("button") || cell).textContent : null, c.act, c.name);
        assert.equal(card.classList.contains("pulled"), Boolean(c.pulled), c.name);
    }
});

// The status's whole refusal of a mod folder that is a link the app leaves alone.
const LINKED =
    "The folder mods\\qm_transit_vorvin in Plutonium's storage\\t6 folder is a link to /p/bin, which leads into a " +
    "Plutonium folder (/p), where Plutonium keeps its own programs and settings, so the app leaves it alone: nothing " +
    "was moved or deleted. Delete that link (the folder it points to stays), then try again.";

test("the install button's reasons", async () => {
    const cases = [
        ["a failed status", () => { throw { code: "crashed", message: "x" }; }, list(), "Your setup couldn't be read. Press Check again."],
        ["a developer copy", { ...FLAGS, developer_copy: true }, list(), "This is your developer copy, so the app leaves it alone: it never updates it."],
        ["a mod folder the app leaves alone", { ...FLAGS, mod_folder_link: LINKED }, list(), LINKED],
        ["a running game", { ...FLAGS, game_running: true }, list(), "Close Black Ops II first."],
        ["no Plutonium, nothing installed", { ...FLAGS, installed: null, plutonium: { installed: false } }, list({ installed: null, update_available: false }), "Plutonium isn't on this PC yet: Home says how to get it."],
        ["no reason", FLAGS, list(), null],
    ];
    await open(startAnswers({ status: FLAGS, releases: list(), release_notes: ({ version }) => okNotes(version) }));
    for (const [name, flags, l, why] of cases) {
        page.bridge.answers.status = flags;
        page.bridge.answers.releases = l;
        page.app.emit("job-done");
        await settle(10);
        const cell = cardOf("1.3.0").querySelector(".wn-act");
        assert.equal(cell.querySelector(".wn-why") ? cell.querySelector(".wn-why").textContent : null, why, name);
        assert.equal(cell.querySelector("button").disabled, Boolean(why), name);
    }
    // An update that would be refused is never called ready.
    page.bridge.answers.status = { ...FLAGS, mod_folder_link: LINKED };
    page.app.emit("job-done");
    await settle(10);
    assert.equal(panel().querySelector(".wn-strip").textContent, "Installed: 1.2.0Newest: 1.3.0");
    // While the status read runs: "Reading your setup…".
    const wait = held();
    page.bridge.answers.status = () => wait.promise;
    page.app.emit("job-done");
    await settle(10);
    assert.equal(panel().querySelector(".wn-muted").textContent, "Reading the releases…");
    assert.equal(panel().querySelector(".wn-strip").textContent, "");
    wait.release(FLAGS);
    await settle(10);
    assert.equal(panel().querySelector(".wn-strip").textContent, "Installed: 1.2.0Newest: 1.3.0Update ready");
});

test("the notice from the problems", async () => {
    const offline = { code: "offline", message: "x" };
    const other = { code: "server_error", message: "x" };
    const cases = [
        [{ feed: offline, page: other }, "1.2.0", "Couldn't reach Vantrel, so the releases can't be shown right now. Your installed version is below. Check your internet connection, then press Check again."],
        [{ feed: other, page: other }, null, "Vantrel couldn't be read just now, so the releases can't be shown. Press Check again in a moment."],
        [{ feed: other, page: null }, "1.2.0", "Only the newest version and the installed one are shown: Vantrel's list of releases couldn't be read just now."],
        [{ feed: other, page: null }, "1.3.0", "Only the newest version is shown: Vantrel's list of releases couldn't be read just now."],
        [{ feed: null, page: other }, "1.2.0", "The releases page couldn't be reached, so the app can't install or update from here right now. The list below is Vantrel's list of releases. Press Check again in a moment."],
        [{ feed: null, page: null }, "1.2.0", null],
    ];
    await open(startAnswers({ status: FLAGS, releases: list(), release_notes: ({ version }) => okNotes(version) }));
    for (const [problems, installed, words] of cases) {
        page.bridge.answers.releases = list({ problems, installed });
        page.app.emit("job-done");
        await settle(10);
        const notice = panel().querySelector(".wn-notice");
        assert.equal(notice ? notice.textContent : null, words, JSON.stringify(problems));
    }
});

test("notes: three at a time, a note redraws only its own card, failures word their card", async () => {
    const rows = ["1.6.0", "1.5.0", "1.4.0", "1.3.0", "1.2.0"].map((v, i) => row(v, { newest: i === 0 }));
    rows.push(row("1.0.0", { installed: true, listed_by: "installed" }));
    const waits = new Map();
    const answers = startAnswers({
        status: FLAGS,
        releases: list({ newest: "1.6.0", installed: "1.0.0", releases: rows }),
        release_notes: ({ version }) => {
            const w = held();
            waits.set(version, w);
            return w.promise;
        },
    });
    await open(answers);
    assert.deepEqual([...waits.keys()], ["1.6.0", "1.5.0", "1.4.0"]);
    assert.equal(cards().filter((c) => c.querySelector(".reading")).length, 6);
    const untouched = cardOf("1.6.0");
    waits.get("1.5.0").release(okNotes("1.5.0"));
    await settle(10);
    assert.equal(cardOf("1.6.0"), untouched);
    assert.equal(cardOf("1.5.0").querySelector(".reading"), null);
    assert.deepEqual([...waits.keys()], ["1.6.0", "1.5.0", "1.4.0", "1.3.0"]);
    waits.get("1.6.0").release(Promise.reject({ code: "offline", message: "no net" }));
    waits.get("1.4.0").release(Promise.reject({ code: "record_invalid", message: "bad" }));
    waits.get("1.3.0").release(Promise.reject("plain text"));
    await settle(10);
    waits.get("1.2.0").release(okNotes("1.2.0"));
    waits.get("1.0.0").release({ version: "1.0.0", notes_state: "missing", notes_error: { code: "offline", message: "x" } });
    await settle(10);
    const line = (v) => [...cardOf(v).querySelectorAll(".wn-muted.line")].map((n) => n.textContent);
    assert.deepEqual(line("1.6.0"), ["Its notes couldn't be downloaded just now."]);
    assert.deepEqual(line("1.4.0"), ["Its notes couldn't be read."]);
    assert.deepEqual(line("1.3.0"), ["Its notes couldn't be read."]);
    assert.deepEqual(line("1.2.0"), []);
    assert.deepEqual(line("1.0.0"), [
        "Its notes couldn't be downloaded just now.",
        "This is the version in your mods folder. Vantrel's list of releases doesn't name it.",
    ]);
    // With the feed itself offline: no offline notes line, and the short installed line.
    waits.clear();
    page.bridge.answers.release_notes = () => Promise.reject({ code: "offline", message: "no net" });
    page.bridge.answers.releases = list({ newest: "1.6.0", installed: "1.0.0", releases: rows, problems: { feed: { code: "offline", message: "x" }, page: null } });
    page.app.emit("job-done");
    await settle(20);
    assert.deepEqual(line("1.6.0"), []);
    assert.deepEqual(line("1.0.0"), ["This is the version in your mods folder."]);
});

test("switching mods before the answers arrive draws only the last load's", async () => {
    const other = { id: "standin", name: "Stand-in", summary: "", kind: "release", owner: "standin", modes: ["online"] };
    const waits = [];
    const answers = startAnswers({
        library_list: [ENTRY, other],
        status: FLAGS,
        releases: ({ modId }) => {
            const w = held();
            waits.push([modId, w]);
            return w.promise;
        },
        release_notes: ({ version }) => okNotes(version),
    });
    await open(answers);
    page.app.setMod(other);
    await settle(10);
    page.app.setMod(ENTRY);
    await settle(10);
    assert.deepEqual(waits.map(([m]) => m), ["kirv", "standin", "kirv"]);
    waits[2][1].release(list({ releases: [row("3.0.0", { newest: true })], newest: "3.0.0" }));
    await settle(10);
    waits[1][1].release(list({ releases: [row("2.0.0", { newest: true })], newest: "2.0.0" }));
    waits[0][1].release(list({ releases: [row("1.0.0", { newest: true })], newest: "1.0.0" }));
    await settle(10);
    assert.deepEqual(cards().map((c) => c.dataset.version), ["3.0.0"]);
});

test("a mod without releases; a failed list", async () => {
    const stack = { id: "stack", name: "Zombie Pack", summary: "", kind: "stack", owner: "standin", modes: ["online"] };
    const wait = held();
    await open(startAnswers({ library_list: [stack], status: FLAGS, releases: () => wait.promise }));
    assert.equal(panel().querySelector(".wn-head p").textContent, "");
    assert.equal(panel().querySelector(".wn-strip").textContent, "");
    assert.equal(page.bridge.called("status").filter((a) => a.online === false).length, 0);
    wait.release({ mod: { id: "stack", name: "Zombie Pack" }, feed: false, installed: null, newest: null, releases: [], complete: true, no_feed: "It wasn't published by Vantrel, so it has no list of releases." });
    await settle(10);
    assert.equal(cards()[0].textContent, "Zombie Pack has no list of releases.It wasn't published by Vantrel, so it has no list of releases.");
    page.bridge.answers.releases = () => { throw { code: "crashed", message: "x" }; };
    page.app.emit("job-done");
    await settle(10);
    assert.equal(cards()[0].textContent, "The releases couldn't be read just now. Press Check again.");
    assert.equal(panel().querySelector(".wn-src"), null);
    // The strip says the newest couldn't be checked, not that it is still being checked.
    page.bridge.answers.library_list = [ENTRY];
    page.app.setMod(ENTRY);
    await settle(10);
    assert.equal(panel().querySelector(".wn-strip").textContent, "Installed: 1.2.0Newest: couldn't check");
});

test("install from the newest row: progress, the message, the change, and a failure", async () => {
    const install = held();
    const answers = startAnswers({
        status: FLAGS,
        releases: list(),
        release_notes: ({ version }) => okNotes(version),
        install: () => install.promise,
    });
    await open(answers);
    const changes = [];
    page.app.onChanged("mods", (c) => changes.push(c.data.mods));
    cardOf("1.3.0").querySelector(".wn-install").click();
    await settle();
    const progress = panel().querySelector(".progress");
    assert.equal(progress.hidden, false);
    assert.equal(panel().querySelector(".wn-actions button").disabled, true);
    assert.equal(cardOf("1.3.0").querySelector(".wn-install").disabled, true);
    install.release({ message: "Updated to 1.3.0.", fetch: { downloaded_files: 2, downloaded_bytes: 3_400_000 } });
    await settle(20);
    const result = panel().querySelector(".result");
    assert.equal(result.className, "result ok");
    assert.equal(result.textContent, "Updated to 1.3.0. Downloaded 2 file(s), 3 MB.");
    assert.equal(progress.hidden, true);
    await page.clock.tick(150);
    await settle(10);
    assert.deepEqual(changes, [{ mod: "kirv" }]);
    assert.equal(result.hidden, false);
    page.bridge.answers.install = { message: "Repaired.", fetch: { downloaded_files: 0 } };
    cardOf("1.3.0").querySelector(".wn-install").click();
    await settle(20);
    assert.equal(result.textContent, "Repaired.");
    page.bridge.answers.install = () => { throw { code: "busy", message: "Another job runs." }; };
    cardOf("1.3.0").querySelector(".wn-install").click();
    await settle(20);
    assert.equal(result.className, "result error");
    assert.equal(result.textContent, "Another job runs.");
    // Check again is a fresh load: the result goes.
    panel().querySelector(".wn-actions button").click();
    await settle(10);
    assert.equal(result.hidden, true);
});

test.after(() => {
    if (page) page.close();
});

test("the window's focus back, while the view is shown, reads the setup again at most once per 3 s", async (t) => {
    let now = 1_000_000;
    t.mock.method(Date, "now", () => now);
    const none = { ...FLAGS, installed: null, plutonium: { installed: false } };
    const bare = list({ installed: null, update_available: false });
    await open(startAnswers({ status: FLAGS, releases: bare, release_notes: ({ version }) => okNotes(version) }));
    const why = () => {
        const cell = cardOf("1.3.0").querySelector(".wn-act");
        return cell.querySelector(".wn-why") ? cell.querySelector(".wn-why").textContent : null;
    };
    const focus = async (later) => {
        now += later;
        page.dom.window.dispatchEvent(new page.dom.window.Event("focus"));
        await settle(10);
    };
    const gone = "Plutonium isn't on this PC yet: Home says how to get it.";
    assert.equal(why(), null);
    // Plutonium's folder moved away, the focus back: the Install button says why it is off.
    page.bridge.answers.status = none;
    await focus(3000);
    assert.equal(why(), gone);
    // Moved back within 3 s of that look: read on the next focus after them.
    page.bridge.answers.status = FLAGS;
    await focus(2999);
    assert.equal(why(), gone);
    await focus(1);
    assert.equal(why(), null);
    // Another view shown: the focus reads nothing for What's new.
    page.app.show("library");
    await settle(10);
    page.bridge.answers.status = none;
    await focus(3000);
    assert.equal(why(), null);
    page.app.show("releases");
    await settle(10);
    assert.equal(why(), gone);
});

test("shown again, the view reads the setup: a Plutonium that came drops its reason, a new installed version reads all again", async () => {
    const none = { ...FLAGS, installed: null, plutonium: { installed: false } };
    const bare = list({ installed: null, update_available: false });
    await open(startAnswers({ status: none, releases: bare, release_notes: ({ version }) => okNotes(version) }));
    const why = () => {
        const cell = cardOf("1.3.0").querySelector(".wn-act");
        return cell.querySelector(".wn-why") ? cell.querySelector(".wn-why").textContent : null;
    };
    const showAgain = async () => {
        page.app.show("library");
        page.app.show("releases");
        await settle(10);
    };
    assert.equal(why(), "Plutonium isn't on this PC yet: Home says how to get it.");
    const reads = () => page.bridge.called("releases").length;
    const before = reads();
    // Plutonium installed with no job of the app's: the status alone is read, and the reason goes.
    page.bridge.answers.status = { ...none, plutonium: { installed: true } };
    await showAgain();
    assert.equal(why(), null);
    assert.equal(cardOf("1.3.0").querySelector("button").disabled, false);
    assert.equal(reads(), before);
    // Nothing changed: nothing drawn anew.
    const card = cardOf("1.3.0");
    await showAgain();
    assert.equal(cardOf("1.3.0"), card);
    // Another installed version: everything is read again.
    page.bridge.answers.status = FLAGS;
    page.bridge.answers.releases = list();
    await showAgain();
    assert.equal(reads(), before + 1);
    assert.equal(panel().querySelector(".wn-strip").textContent, "Installed: 1.2.0Newest: 1.3.0Update ready");
});
