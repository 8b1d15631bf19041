// This app against canned answers: the Plutonium folder card and the choice, the update box in
// each state of the version check, the update run, and the app's own folders.
import assert from "node:assert/strict";
import { test } from "node:test";
import { key, openPage, settle, startAnswers } from "./harness.js";

let page = null;
async function open(answers) {
    if (page) page.close();
    page = await openPage(answers);
    await page.started;
    page.app.show("about");
    await settle(10);
    return page;
}
const panel = () => page.$("tab-about");
const cards = () => [...panel().querySelectorAll(".ab-card")];
const button = (root, label) => [...root.querySelectorAll("button")].find((b) => b.textContent === label);
const lines = (card, cls) => [...card.querySelectorAll(`.${cls}`)].map((n) => n.textContent);

function info(plutonium = {}) {
    return {
        version: "0.1.0", os: "linux",
        plutonium: { using: "/home/p/Games/plutonium", looks_right: true, how: "found", chosen: null, chosen_missing: false, found: ["/home/p/Games/plutonium"], ...plutonium },
        app_home: "/home/p/.local/share/ai.vantrel.app", log: "/home/p/.local/share/ai.vantrel.app/log.txt", window_data: "/home/p/.local/share/ai.vantrel.app",
    };
}
const VERSION = { have: "0.1.0", newer: false, newest: null, problem: null, how: null, why: null, file: null, page: "https://vantrel.ai/kirv/releases", last: null };

test("the folder card by how the folder was found", async () => {
    const answers = startAnswers({ app_info: info(), app_version: VERSION });
    await open(answers);
    const cases = [
        [{ how: "found" }, "ab-muted", "The app found this folder by itself."],
        [{ how: "chosen", chosen: "/home/p/Games/plutonium" }, "ab-muted", "You chose this folder."],
        [{ how: "given" }, "ab-muted", "This run of the app was told which folder to use (a test or the command line), so your choice applies to the next normal start."],
        [{ how: "guess", looks_right: false }, "ab-bad", "Plutonium isn't in this folder. The app didn't find Plutonium, so this is where it looks first. Choose your Plutonium folder below if it is somewhere else."],
    ];
    for (const [p, cls, line] of cases) {
        page.bridge.answers.app_info = info(p);
        page.app.changed("plutonium-folder", { path: null });
        await page.clock.tick(150);
        await settle(10);
        const card = cards()[0];
        assert.equal(card.querySelector(".ab-path").textContent, "/home/p/Games/plutonium");
        assert.equal(card.querySelector(".ab-path").querySelectorAll("wbr").length, 4);
        assert.equal(card.querySelector(`.${cls}`).textContent, line, p.how);
        assert.equal(Boolean(button(card, "Forget my choice")), Boolean(p.chosen), p.how);
        // found holds only the folder in use: no list of other folders.
        assert.equal(card.querySelector(".ab-found"), null);
    }
});

test("choosing a folder: the list of others, the input, forgetting, and a refusal", async () => {
    const chosen = [];
    const answers = startAnswers({
        app_info: info({ found: ["/home/p/Games/plutonium", "/mnt/b/plutonium"], chosen: "/gone", chosen_missing: true }),
        app_version: VERSION,
        choose_plutonium: ({ path }) => {
            chosen.push(path);
            if (path === "/bad") throw { code: "busy", message: "Play is waiting to put Plutonium's launch line back." };
            return info({ using: path || "/home/p/Games/plutonium", how: path ? "chosen" : "found", chosen: path });
        },
    });
    await open(answers);
    const changes = [];
    page.app.onChanged("plutonium-folder", (c) => changes.push(c.data["plutonium-folder"]));
    let card = cards()[0];
    assert.deepEqual(lines(card, "ab-bad"), ["The folder you chose can't be used (it isn't there any more, or it is the app's own folder): /gone"]);
    const other = button(card, "/mnt/b/plutonium");
    assert.equal(other.title, "Use this folder");
    other.click();
    await settle(10);
    card = cards()[0];
    assert.deepEqual(lines(card, "ab-ok"), ["Using that folder now. Every screen shows what is in it."]);
    // Blanks do nothing; a path is trimmed.
    const input = card.querySelector("input");
    input.value = "   ";
    button(card, "Use this folder").click();
    await settle(10);
    assert.deepEqual(chosen, ["/mnt/b/plutonium"]);
    input.value = "  /bad ";
    button(cards()[0], "Use this folder").click();
    await settle(10);
    assert.deepEqual(chosen, ["/mnt/b/plutonium", "/bad"]);
    assert.deepEqual(lines(cards()[0], "ab-bad"), ["Play is waiting to put Plutonium's launch line back."]);
    assert.equal(cards()[0].querySelector("input").value, "  /bad ");
    // Enter in the field does what the button does.
    input.focus();
    assert.equal(key(page, "Enter").defaultPrevented, true);
    await settle(10);
    assert.deepEqual(chosen, ["/mnt/b/plutonium", "/bad", "/bad"]);
    input.value = " ";
    key(page, "Enter");
    await settle(10);
    assert.equal(chosen.length, 3);
    input.value = "  /bad ";
    button(cards()[0], "Forget my choice").click();
    await settle(10);
    assert.deepEqual(lines(cards()[0], "ab-ok"), ["Your choice is forgotten: the app uses the folder it finds by itself."]);
    assert.equal(cards()[0].querySelector("input").value, "");
    await page.clock.tick(150);
    await settle(10);
    assert.deepEqual(changes, [{ path: null }]);
    // Its own change doesn't read app_info again.
    assert.equal(page.bridge.called("app_info").length, 1);
});

test("the update box in each state of the version check", async () => {
    const answers = startAnswers({ app_info: info(), app_version: VERSION, app_started: { updated: null } });
    await open(answers);
    const box = () => panel().querySelector(".ab-new");
    const newer = { ...VERSION, newer: true, newest: { version: "0.2.0", edition: "public", date: "2026-05-01", summary: "Faster checks.", changes: ["One", "Two"] } };
    const cases = [
        ["offline, not asked", { ...VERSION, problem: { code: "offline", message: "Couldn't reach Vantrel." } }, "Check for a newer app"],
        ["another problem", { ...VERSION, problem: { code: "feed_invalid", message: "The feed is broken." } }, "The feed is broken.Check again"],
        ["the newest", VERSION, "You have the newest version (0.1.0).Check again"],
        ["the newest, a failed last update", { ...VERSION, last: { state: "failed", message: "It stopped." } }, "You have the newest version (0.1.0).Check againThe last update didn't happen: It stopped."],
        ["newer, from the page", { ...newer, how: "page", why: "This copy can't replace itself." }, "Vantrel 0.2.0 is out (2026-05-01). You have 0.1.0.Faster checks.OneTwoGet 0.2.0 from VantrelCheck againThis copy can't replace itself. The button opens the releases page in your browser."],
        ["newer, here", { ...newer, how: "here", file: { size: 25_000_000 } }, "Vantrel 0.2.0 is out (2026-05-01). You have 0.1.0.Faster checks.OneTwoUpdate to 0.2.0Check againDownloads 25 MB, checks it against Vantrel's fingerprint, and opens the new version; this window then closes. Your copy stays as it is until the new one has opened."],
    ];
    for (const [name, v, words] of cases) {
        page.bridge.answers.app_version = v;
        await page.app.checkAppVersion();
        await page.clock.tick(150);
        await settle(10);
        const got = [...box().childNodes].filter((n) => !n.classList || !n.classList.contains("progress")).map((n) => n.textContent).join("");
        assert.equal(got, words, name);
    }
    // The update button is off while Home runs a job.
    let finish;
    page.app.job(null, () => new Promise((resolve) => (finish = resolve)));
    await settle();
    assert.equal(button(box(), "Update to 0.2.0").disabled, true);
    finish();
    await settle(10);
    assert.equal(button(box(), "Update to 0.2.0").disabled, false);
});

test("offline twice: first only the offer, after pressing it the message", async () => {
    const offline = { ...VERSION, problem: { code: "offline", message: "Couldn't reach Vantrel." } };
    await open(startAnswers({ app_info: info(), app_version: offline }));
    const box = () => panel().querySelector(".ab-new");
    assert.equal(box().textContent, "Check for a newer app");
    button(box(), "Check for a newer app").click();
    await page.clock.tick(150);
    await settle(10);
    assert.equal(box().textContent, "Couldn't reach Vantrel.Check again");
});

test("just updated heads the box and hides a failed last update", async () => {
    const v = { ...VERSION, last: { state: "failed", message: "It stopped." } };
    await open(startAnswers({ app_info: info(), app_version: v, app_started: { updated: { from: "0.0.9", to: "0.1.0" } } }));
    assert.equal(panel().querySelector(".ab-new").textContent, "Updated from 0.0.9 to 0.1.0. Your old copy is kept until this one has started once more.You have the newest version (0.1.0).Check again");
});

test("an update run here: success, and a failure followed by a new check", async () => {
    const newer = { ...VERSION, newer: true, how: "here", file: { size: 1 }, newest: { version: "0.2.0", date: "", summary: "", changes: [] } };
    const answers = startAnswers({ app_info: info(), app_version: newer, app_update: { to: "0.2.0" } });
    await open(answers);
    const box = () => panel().querySelector(".ab-new");
    button(box(), "Update to 0.2.0").click();
    await settle(20);
    assert.deepEqual(lines(box(), "ab-ok"), ["Vantrel 0.2.0 is open in its own window and has taken this one's place. This window closes now."]);
    const checks = page.bridge.called("app_version").length;
    page.bridge.answers.app_update = () => { throw { code: "download", message: "The download stopped." }; };
    button(box(), "Update to 0.2.0").click();
    await settle(20);
    assert.deepEqual(lines(box(), "ab-bad"), ["The download stopped."]);
    assert.equal(page.bridge.called("app_version").length, checks + 1);
});

test("the app card, its links, and the app's own files", async () => {
    const answers = startAnswers({ app_info: info(), app_version: VERSION, open_link: null, show_app_folder: () => { throw "no"; } });
    await open(answers);
    const [, appCard, files] = cards();
    assert.equal(appCard.querySelector(".ab-big").textContent, "Vantrel 0.1.0");
    for (const label of ["Vantrel", "Report a bug", "Discord"]) button(appCard, label).click();
    await settle();
    assert.deepEqual(page.bridge.called("open_link").map((a) => a.url), [
        "https://vantrel.ai/kirv", "https://vantrel.ai/kirv#report", "https://discord.gg/vantrel",
    ]);
    assert.deepEqual([...files.querySelectorAll(".ab-path")].map((p) => p.textContent), [
        "/home/p/.local/share/ai.vantrel.app", "/home/p/.local/share/ai.vantrel.app/log.txt", "/home/p/.local/share/ai.vantrel.app",
    ]);
    button(files, "Show the app's folder").click();
    await settle();
    assert.deepEqual(page.bridge.called("show_app_folder"), [{}]);
    // app_info failing: only its text, in the bad-news colour.
    page.bridge.answers.app_info = () => { throw { code: "crashed", message: "That stopped unexpectedly (x)." }; };
    page.app.changed("plutonium-folder", { path: "/x" });
    await page.clock.tick(150);
    await settle(10);
    assert.equal(panel().querySelector(".ab-grid").innerHTML, '<div class="ab-bad">That stopped unexpectedly (x).</div>');
});

test("an answer redraws only the card it changes, and the focus stays where it was", async () => {
    let answerVersion;
    const version = new Promise((resolve) => (answerVersion = resolve));
    const answers = startAnswers({ app_info: info(), app_version: () => version });
    await open(answers);
    const [folder, , files] = cards();
    assert.equal(cards()[1].querySelector(".ab-new").textContent, "Checking for a newer app…");
    // The player types into the path box while the start's version check answers.
    const input = folder.querySelector("input");
    input.focus();
    input.value = "/home/p/Ga";
    input.setSelectionRange(3, 7);
    answerVersion({ ...VERSION, problem: { code: "offline", message: "Couldn't reach Vantrel." } });
    await page.clock.tick(150);
    await settle(10);
    assert.equal(cards()[0], folder);
    assert.equal(cards()[2], files);
    assert.equal(page.document.activeElement, input);
    assert.deepEqual([input.value, input.selectionStart, input.selectionEnd], ["/home/p/Ga", 3, 7]);
    assert.equal(cards()[1].querySelector(".ab-new").textContent, "Check for a newer app");

    // Its check button, pressed: the app card alone is new, the focus on its check button.
    page.bridge.answers.app_version = { ...VERSION, newer: true, how: "here", file: { size: 1 }, newest: { version: "0.2.0", date: "", summary: "", changes: [] } };
    const asked = button(cards()[1], "Check for a newer app");
    asked.focus();
    asked.click();
    await page.clock.tick(150);
    await settle(10);
    const appCard = cards()[1];
    assert.notEqual(page.document.activeElement, asked);
    assert.equal(page.document.activeElement, button(appCard, "Check again"));
    assert.deepEqual([cards()[0], cards()[2]], [folder, files]);

    // A job's start and end redraw the app card only for its Update button.
    let finish;
    page.app.job(null, () => new Promise((resolve) => (finish = resolve)));
    await settle();
    assert.notEqual(cards()[1], appCard);
    assert.equal(button(cards()[1], "Update to 0.2.0").disabled, true);
    assert.equal(page.document.activeElement, button(cards()[1], "Check again"));
    finish();
    await settle(10);
    assert.equal(button(cards()[1], "Update to 0.2.0").disabled, false);
    page.bridge.answers.app_version = VERSION;
    await page.app.checkAppVersion();
    await page.clock.tick(150);
    await settle(10);
    const quiet = cards()[1];
    page.app.job(null, () => new Promise((resolve) => (finish = resolve)));
    await settle();
    finish();
    await settle(10);
    assert.deepEqual(cards(), [folder, quiet, files]);
});

test.after(() => {
    if (page) page.close();
});

test("the folder card is read again when the view is shown and after a job or a change of the mods", async () => {
    const missing = info({ how: "guess", looks_right: false });
    await open(startAnswers({ app_info: missing, app_version: VERSION }));
    const said = () => cards()[0].querySelector(".ab-bad, .ab-muted").textContent;
    assert.match(said(), /^Plutonium isn't in this folder\./);
    const reads = () => page.bridge.called("app_info").length;
    const cases = [
        ["shown again", () => { page.app.show("library"); page.app.show("about"); }],
        ["a job's end", () => page.app.emit("job-done")],
        ["a change of the mods", () => page.app.changed("mods", { mod: "kirv" })],
    ];
    for (const [name, happen] of cases) {
        page.bridge.answers.app_info = missing;
        page.app.show("library");
        page.app.show("about");
        await settle(10);
        assert.match(said(), /^Plutonium isn't in this folder\./, name);
        // Plutonium comes while the view is not looking.
        page.bridge.answers.app_info = info();
        const before = reads();
        happen();
        await page.clock.tick(150);
        await settle(10);
        assert.equal(reads(), before + 1, name);
        assert.equal(said(), "The app found this folder by itself.", name);
    }
});

test("the window's focus back reads the folder card again, at most once per 3 s and only while shown", async (t) => {
    let now = 1_000_000;
    t.mock.method(Date, "now", () => now);
    const there = info();
    const gone = info({ looks_right: false, found: [] });
    await open(startAnswers({ app_info: there, app_version: VERSION }));
    const said = () => cards()[0].querySelector(".ab-bad, .ab-muted").textContent;
    const reads = () => page.bridge.called("app_info").length;
    const focus = async () => {
        page.dom.window.dispatchEvent(new page.dom.window.Event("focus"));
        await settle(10);
    };
    const foundLine = "The app found this folder by itself.";
    const goneLine = `Plutonium isn't in this folder. ${foundLine}`;
    assert.equal(said(), foundLine);

    // What the folder holds, the time since the last focus, the reads, the line, and whether
    // the card is drawn anew (only when what it shows changed).
    const cases = [
        ["Plutonium's folder moved away", gone, 3000, 1, goneLine, true],
        ["moved back", there, 3000, 1, foundLine, true],
        ["within 3 s of the last look", gone, 2999, 0, foundLine, false],
        ["the same facts read again", there, 3000, 1, foundLine, false],
    ];
    for (const [name, answer, later, read, line, anew] of cases) {
        page.bridge.answers.app_info = answer;
        const card = cards()[0];
        const before = reads();
        now += later;
        await focus();
        assert.equal(reads(), before + read, name);
        assert.equal(said(), line, name);
        assert.equal(cards()[0] !== card, anew, name);
    }

    // Hidden, the view reads nothing on the focus; shown again, it reads at once, and the focus
    // right after that reads nothing more.
    page.app.show("library");
    await settle(10);
    page.bridge.answers.app_info = gone;
    now += 3000;
    let before = reads();
    await focus();
    assert.equal(reads(), before);
    page.app.show("about");
    await settle(10);
    assert.equal(reads(), before + 1);
    assert.equal(said(), goneLine);
    now += 1000;
    before = reads();
    await focus();
    assert.equal(reads(), before);
});

test("an answer read before a folder choice doesn't draw over the choice's own", async () => {
    let answerRead;
    const chosen = info({ how: "chosen", chosen: "/home/p/Games/plutonium" });
    await open(startAnswers({ app_info: info(), app_version: VERSION, choose_plutonium: () => chosen }));
    page.bridge.answers.app_info = () => new Promise((resolve) => (answerRead = resolve));
    page.app.emit("job-done");
    await settle();
    const input = cards()[0].querySelector("input");
    input.value = "/home/p/Games/plutonium";
    button(cards()[0], "Use this folder").click();
    await settle(10);
    assert.equal(cards()[0].querySelector(".ab-muted").textContent, "You chose this folder.");
    answerRead(info());
    await settle(10);
    assert.equal(cards()[0].querySelector(".ab-muted").textContent, "You chose this folder.");
});
