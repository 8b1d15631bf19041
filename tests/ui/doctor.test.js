// Your setup against canned answers: the tiles, the findings and their order, Fix with its
// question, the single findings' actions, Put back, the log, a check that meets another job, and
// forgetting the report.
import assert from "node:assert/strict";
import { test } from "node:test";
import { ENTRY, openPage, settle, startAnswers } from "./harness.js";

let page = null;
async function open(answers) {
    if (page) page.close();
    page = await openPage(answers);
    await page.started;
    page.app.show("doctor");
    await settle(10);
    return page;
}
const panel = () => page.$("tab-doctor");
const mainBox = () => panel().querySelector(".su-main");
const summary = () => panel().querySelector(".doctor-summary");
const rows = () => [...panel().querySelectorAll(".findings > li")];
const links = () => [...panel().querySelectorAll(".su-back button")].map((b) => (b.hidden ? null : b.textContent));
const button = (root, label) => [...root.querySelectorAll("button")].find((b) => b.textContent === label);
function held() {
    let release;
    const promise = new Promise((resolve) => (release = resolve));
    return { promise, release };
}

const finding = (id, state, action = "none", title = id, detail = "") => ({ id, state, title, detail, action });
function report(more = {}) {
    return {
        mod_id: "kirv", findings: [], exact: {}, fixed: [], problems: 0, installed: "1.2.0", latest: "1.2.0",
        summary: "Everything checks out.", set_aside: 0, aside: [], your_files: [], your_files_folder: "/a/Your files",
        your_files_kept: false, checked: true, ...more,
    };
}
async function check() {
    button(mainBox(), "Check my setup").click();
    await settle(10);
}

test("at rest: the tiles, Check my setup, the set-aside count from status", async () => {
    await open(startAnswers({ status: { set_aside: 2 } }));
    assert.equal(panel().querySelector(".su-what").hidden, false);
    assert.deepEqual([...panel().querySelectorAll(".su-what b")].map((b) => b.textContent), ["Plutonium", "Black Ops II", "The mod's files", "Other mods"]);
    assert.equal(mainBox().querySelector("button").textContent, "Check my setup");
    assert.equal(mainBox().querySelector("button").className, "btn btn-fire btn-big");
    assert.deepEqual(links(), ["Put back 2 files the app moved aside", null, null]);
    assert.deepEqual(page.bridge.called("status").at(-1), { online: false });
});

test("a check: the bar, its percent, then the findings in state order", async () => {
    const run = held();
    const answers = startAnswers({ status: { set_aside: 0 }, run_doctor: () => run.promise });
    await open(answers);
    await check();
    const bar = () => mainBox().querySelector(".su-working");
    assert.equal(bar().textContent, "Checking…");
    assert.equal(mainBox().querySelector(".su-sub").textContent, "Working…");
    page.bridge.send("kirv-progress", { stage: "check", text: "Checking files", done: 3, total: 4 });
    assert.equal(bar().textContent, "Checking · 75%");
    assert.equal(bar().getAttribute("aria-valuenow"), "75");
    run.release(report({
        findings: [
            finding("plutonium", "ok", "none", "Plutonium is installed", "In /p."),
            finding("note1", "note", "none", "A note"),
            finding("files", "problem", "repair", "Two files are wrong", "mod.ff changed."),
            finding("fixed1", "fixed", "none", "Fixed a thing"),
            finding("signin", "problem", "open_plutonium", "Not signed in"),
            finding("bo2", "ok", "none", "Game folder right"),
        ],
        exact: { files: "mod.ff\nzone/a.ff" },
        summary: "2 problems.",
    }));
    await settle(10);
    assert.equal(panel().querySelector(".su-what").hidden, true);
    assert.deepEqual(rows().map((r) => [r.className, r.querySelector(".icon").textContent, r.querySelector(".t").textContent]), [
        ["finding problem", "!", "Two files are wrong"],
        ["finding problem", "!", "Not signed in"],
        ["finding fixed", "✓", "Fixed a thing"],
        ["finding note", "i", "A note"],
        ["finding ok", "✓", "Everything else is right"],
    ]);
    assert.equal(rows()[0].querySelector("details.exact pre").textContent, "mod.ff\nzone/a.ff");
    assert.equal(rows()[0].querySelector("button"), null);
    assert.equal(rows()[1].querySelector("button").textContent, "Open Plutonium");
    assert.equal(rows()[2].querySelector(".tag").textContent, "fixed");
    assert.equal(rows()[4].querySelector("summary").textContent, "What was checked (2)");
    assert.deepEqual([...rows()[4].querySelectorAll("li")].map((li) => li.textContent), ["Plutonium is installed: In /p.", "Game folder right"]);
    assert.equal(summary().textContent, "2 problems.");
    assert.equal(mainBox().querySelector("button").textContent, "Fix 1 problem");
    assert.equal(button(mainBox(), "Check again").className, "link quiet");
});

test("which findings get a button of their own", async () => {
    const actions = ["get_plutonium", "open_plutonium", "install", "update", "fix", "repair", "deep_out", "plugins_aside", "scripts_aside", "none", "unknown"];
    const findings = [];
    for (const state of ["problem", "note", "fixed"]) {
        for (const a of actions) findings.push(finding(`${state}-${a}`, state, a, `${state} ${a}`));
    }
    await open(startAnswers({ status: {}, run_doctor: report({ findings }) }));
    await check();
    const got = rows().filter((r) => r.querySelector(".t").textContent !== "Everything is right").map((r) => {
        const b = r.querySelector("button");
        return b ? `${r.querySelector(".t").textContent}=${b.textContent}` : null;
    }).filter(Boolean);
    assert.deepEqual(got, [
        "problem get_plutonium=Get Plutonium",
        "problem open_plutonium=Open Plutonium",
        "problem install=Install",
        "problem update=Update",
        "problem deep_out=Move them out",
        "problem plugins_aside=Move them out",
        "problem scripts_aside=Move them aside",
        "note get_plutonium=Get Plutonium",
        "note open_plutonium=Open Plutonium",
        "note install=Install",
        "note update=Update",
        "note fix=Fix",
        "note repair=Fix",
        "note deep_out=Move them out",
        "note plugins_aside=Move them out",
        "note scripts_aside=Move them aside",
    ]);
    // The single findings' buttons are off while a job runs, like the main button.
    let finish;
    page.app.job(null, () => new Promise((resolve) => (finish = resolve)));
    assert.equal([...panel().querySelectorAll(".findings button")].every((b) => b.disabled), true);
    assert.equal(mainBox().querySelector("button").disabled, true);
    finish();
    await settle(10);
    assert.equal([...panel().querySelectorAll(".findings button")].some((b) => b.disabled), false);
});

test("only ok findings; fixable problems all served by Fix with its question", async () => {
    const okOnly = report({ findings: [finding("a", "ok", "none", "A", "right"), finding("b", "ok", "none", "B")] });
    const answers = startAnswers({ status: {}, run_doctor: okOnly });
    await open(answers);
    await check();
    assert.deepEqual(rows().map((r) => r.querySelector(".t").textContent), ["Everything is right"]);
    assert.equal(mainBox().querySelector("button").textContent, "Check again");
    assert.equal(mainBox().querySelector("button").className, "btn");
    const changes = [];
    page.app.onChanged("mods", (c) => changes.push(c.data.mods));
    page.bridge.answers.run_doctor = report({
        findings: [finding("a", "problem", "fix", "A"), finding("b", "problem", "repair", "B")],
        fix_confirm: { title: "Move your files?", text: "Two files go to Your files.", yes: "Fix" },
    });
    button(mainBox(), "Check again").click();
    await settle(10);
    assert.equal(mainBox().querySelector("button").textContent, "Fix 2 problems");
    assert.equal(panel().querySelectorAll(".findings button").length, 0);
    // Fix asks first; no runs nothing.
    mainBox().querySelector("button").click();
    await settle();
    assert.equal(page.$("modal-title").textContent, "Move your files?");
    page.$("modal-no").click();
    await settle(10);
    assert.equal(page.bridge.called("run_doctor").length, 2);
    page.bridge.answers.run_doctor = report({ findings: [finding("a", "fixed", "none", "A")], fixed: ["Put a back.", "Put b back."], summary: "All fixed." });
    mainBox().querySelector("button").click();
    await settle();
    page.$("modal-yes").click();
    await settle(10);
    assert.deepEqual(page.bridge.called("run_doctor").at(-1), { fix: true, modId: "kirv" });
    assert.equal(summary().textContent, "All fixed. What it fixed: Put a back. Put b back.");
    await page.clock.tick(150);
    await settle(10);
    assert.deepEqual(changes, [{ by: "doctor" }]);
    // Its own change doesn't make it forget.
    assert.equal(rows().length, 1);
    assert.equal(summary().textContent, "All fixed. What it fixed: Put a back. Put b back.");
    // A change from elsewhere does.
    page.app.changed("mods", { mod: "kirv" });
    await page.clock.tick(150);
    await settle(10);
    assert.equal(rows().length, 0);
    assert.equal(panel().querySelector(".su-what").hidden, false);
    assert.equal(summary().textContent, "Your setup changed since the last check. Check it again to see where it stands.");
});

test("Fix counts the offline-only files it moves out too, but not beside a developer copy", async () => {
    const findings = [finding("skinned_cache", "problem", "fix", "Flicker"), finding("deep_in_online", "problem", "deep_out", "Deep")];
    await open(startAnswers({ status: {}, run_doctor: report({ findings }) }));
    await check();
    assert.equal(mainBox().querySelector("button").textContent, "Fix 2 problems");
    // The move has its own button as well: it needs no Fix.
    assert.equal(rows()[1].querySelector("button").textContent, "Move them out");
    page.bridge.answers.run_doctor = report({
        findings: [finding("developer_copy", "note", "none", "Dev"), finding("deep_in_online", "problem", "deep_out", "Deep")],
    });
    button(mainBox(), "Check again").click();
    await settle(10);
    assert.equal(mainBox().querySelector("button").textContent, "Check again");
});

test("a Fix keeps the summary line's place, unseen, until its own words come", async () => {
    const fixable = report({ findings: [finding("a", "problem", "fix", "A")], summary: "1 problem." });
    await open(startAnswers({ status: {}, run_doctor: fixable }));
    await check();
    const line = () => [summary().hidden, summary().className];
    assert.deepEqual([...line(), summary().textContent], [false, "doctor-summary", "1 problem."]);
    const run = held();
    page.bridge.answers.run_doctor = () => run.promise;
    button(mainBox(), "Fix 1 problem").click();
    await settle();
    assert.notEqual(mainBox().querySelector(".su-working"), null);
    assert.deepEqual(line(), [false, "doctor-summary held"]);
    assert.equal(rows().length, 1);
    run.release(report({ findings: [finding("a", "fixed", "none", "A")], fixed: ["Put a back."], summary: "All fixed." }));
    await settle(10);
    assert.deepEqual([...line(), summary().textContent], [false, "doctor-summary", "All fixed. What it fixed: Put a back."]);
});

test("a check that meets another job keeps the old findings; its words go when the job ends", async () => {
    const answers = startAnswers({ status: {}, run_doctor: report({ findings: [finding("a", "problem", "install", "A"), finding("b", "ok", "none", "B")] }) });
    await open(answers);
    await check();
    let finish;
    page.app.job(null, () => new Promise((resolve) => (finish = resolve)));
    page.bridge.answers.run_doctor = report({
        checked: false, findings: [], summary: "Couldn't check right now: the app is busy installing.",
        busy: { code: "busy", message: "x", fix: "Wait until it's done." },
    });
    page.app.emit("doctor:run", false);
    await settle(10);
    assert.equal(mainBox().querySelector(".su-working"), null);
    assert.equal(summary().textContent, "Couldn't check right now: the app is busy installing. Wait until it's done.");
    assert.match(rows()[0].querySelector(".t").textContent, /^From your last check at .+: this check couldn't run\.$/);
    assert.deepEqual(rows().map((r) => r.className), ["finding note su-old", "finding problem"]);
    finish();
    await settle(10);
    assert.equal(summary().hidden, true);
    // No answer at all and no refusal: the general words.
    page.bridge.answers.run_doctor = { checked: true };
    page.app.emit("doctor:run", false);
    await settle(10);
    assert.equal(summary().textContent, "Couldn't check right now. Check again in a moment.");
});

// A check again: its call, the bar in place of the button, the findings before it and the
// summary line kept in place unseen, then the new findings.
async function checkedAgain(run, answer, title) {
    assert.deepEqual(page.bridge.called("run_doctor").at(-1), { fix: false, modId: "kirv" });
    assert.equal(mainBox().querySelector(".su-working").textContent, "Checking…");
    assert.equal(panel().querySelector(".findings").className, "findings held");
    assert.equal(summary().className, "doctor-summary held");
    run.release(answer);
    await settle(10);
    assert.equal(panel().querySelector(".findings").className, "findings");
    assert.equal(summary().className, "doctor-summary");
    assert.equal(rows()[0].querySelector(".t").textContent, title);
}

const gone = finding("plutonium", "problem", "get_plutonium", "Plutonium isn't where it was");
const there = finding("plutonium", "ok", "none", "Plutonium is installed");
const wrong = finding("mod_files", "problem", "repair", "Some of the mod's files are wrong");

test("shown again, the view checks again without Fix; a check running or a job holds it", async () => {
    let run = held();
    await open(startAnswers({ status: {}, run_doctor: () => run.promise }));
    // Before a first check, showing it again checks nothing.
    page.app.show("library");
    page.app.show("doctor");
    await settle(10);
    assert.equal(page.bridge.called("run_doctor").length, 0);
    await check();
    run.release(report({ findings: [gone, finding("b", "ok")], summary: "Found 1 problem: each says what to do." }));
    await settle(10);
    assert.equal(rows()[0].querySelector(".t").textContent, "Plutonium isn't where it was");

    run = held();
    page.app.show("library");
    assert.equal(page.bridge.called("run_doctor").length, 1);
    page.app.show("doctor");
    await settle();
    // Shown again while that check runs, or asked from Home: still the one check.
    page.app.show("doctor");
    page.app.emit("doctor:run", false);
    await settle();
    assert.equal(page.bridge.called("run_doctor").length, 2);
    await checkedAgain(run, report({ findings: [there, finding("b", "ok")], summary: "Everything looks right." }), "Everything is right");
    assert.equal(summary().textContent, "Everything looks right.");

    // Shown again while another job runs: the findings stand as from the last check, the
    // summary held, until the job ends; then the check runs.
    let finish;
    page.app.show("library");
    page.app.job(null, () => new Promise((resolve) => (finish = resolve)));
    page.app.show("doctor");
    await settle(10);
    assert.equal(page.bridge.called("run_doctor").length, 2);
    assert.match(rows()[0].querySelector(".t").textContent, /^From your last check at .+: this check couldn't run\.$/);
    assert.deepEqual(rows().map((r) => r.className), ["finding note su-old"]);
    assert.equal(summary().className, "doctor-summary held");
    run = held();
    finish();
    await settle(10);
    assert.equal(page.bridge.called("run_doctor").length, 3);
    await checkedAgain(run, report({ findings: [gone], summary: "Found 1 problem: each says what to do." }), "Plutonium isn't where it was");
    assert.equal(summary().textContent, "Found 1 problem: each says what to do.");
});

test("what Home reads of Plutonium: its going, coming and folder check again; the same doesn't", async () => {
    const plutonium = { installed: true, config_found: true, signed_in: true, bo2_folder_set: true, bo2_folder_ok: true, played_once: true };
    const home = { plutonium, mod_folder: "/p/storage/t6/mods/kirv", set_aside: 0, actions: [] };
    let status = home;
    let run = held();
    await open(startAnswers({ status: () => status, run_doctor: () => run.promise }));
    await check();
    run.release(report({ findings: [there], summary: "Everything looks right." }));
    await settle(10);
    // Home reads the card again as every job ends, this check's too.
    const reads = () => page.bridge.called("status").filter((a) => a.online).length;
    const homeReads = async () => {
        const before = reads();
        await page.app.job(null, async () => {});
        await settle(10);
        await page.clock.tick(150);
        await settle(10);
        assert.ok(reads() > before);
    };
    await page.clock.tick(150);
    await settle(10);
    assert.equal(page.bridge.called("run_doctor").length, 1);
    const cases = [
        ["the same", home, null, null],
        ["Plutonium goes", { ...home, plutonium: { ...plutonium, installed: false, config_found: false }, plutonium_was: "/p" }, gone, gone.title],
        ["nothing more", null, null, null],
        ["Plutonium comes back", home, there, "Everything is right"],
        ["in another folder", { ...home, mod_folder: "/q/storage/t6/mods/kirv" }, there, "Everything is right"],
    ];
    for (const [name, now, found, title] of cases) {
        if (now) status = now;
        const runs = page.bridge.called("run_doctor").length;
        run = held();
        await homeReads();
        if (!found) {
            assert.equal(page.bridge.called("run_doctor").length, runs, name);
            continue;
        }
        assert.equal(page.bridge.called("run_doctor").length, runs + 1, name);
        await checkedAgain(run, report({ findings: [found] }), title);
        // The check's own end has Home read again: the same, so no more checks.
        await settle(10);
        await page.clock.tick(150);
        await settle(10);
        assert.equal(page.bridge.called("run_doctor").length, runs + 1, name);
    }

    // Home reads a change while the view is hidden: nothing runs until it is shown again.
    page.app.show("library");
    await settle(10);
    status = home;
    const runs = page.bridge.called("run_doctor").length;
    await homeReads();
    assert.equal(page.bridge.called("run_doctor").length, runs);
    run = held();
    page.app.show("doctor");
    await settle();
    assert.equal(page.bridge.called("run_doctor").length, runs + 1);
    await checkedAgain(run, report({ findings: [there] }), "Everything is right");
});

test("the window's focus back reads the setup again: a change to Plutonium or the mod's folder checks again", async (t) => {
    let now = 1_000_000;
    t.mock.method(Date, "now", () => now);
    const plutonium = { installed: true, config_found: true, signed_in: true, bo2_folder_set: true, bo2_folder_ok: true, played_once: true };
    const files = { version: "1.2.0", total: 3, missing: [], changed: [], by: "sizes", millis: 4 };
    const home = {
        plutonium, mod_folder: "/p/storage/t6/mods/kirv", installed: "1.2.0", files_check: files, mod_folder_stamp: "e3b0c442",
        set_aside: 0, actions: [],
    };
    let status = home;
    let run = held();
    await open(startAnswers({ status: () => status, run_doctor: () => run.promise }));
    // The view's own reads (Home's carry the mod's id).
    const reads = () => page.bridge.called("status").filter((a) => !("modId" in a)).length;
    const runs = () => page.bridge.called("run_doctor").length;
    const focus = async () => {
        page.dom.window.dispatchEvent(new page.dom.window.Event("focus"));
        await settle(10);
    };

    // Before a first check, the focus reads nothing for the view.
    now += 3000;
    let before = reads();
    await focus();
    assert.equal(reads(), before);
    await check();
    run.release(report({ findings: [there, finding("b", "ok")], summary: "Everything looks right." }));
    await settle(10);
    assert.equal(rows()[0].querySelector(".t").textContent, "Everything is right");

    const cases = [
        ["read anew, the same", { ...home, files_check: { ...files, by: "seen", millis: 9 }, game_running: true }, null, null],
        ["Plutonium moved away", { ...home, plutonium: { ...plutonium, installed: false, config_found: false }, plutonium_was: "/p" }, gone, gone.title],
        ["Plutonium back", home, there, "Everything is right"],
        ["signed out", { ...home, plutonium: { ...plutonium, signed_in: false } }, there, "Everything is right"],
        ["a file of the mod gone", { ...home, files_check: { ...files, missing: ["zone/a.ff"] } }, there, "Everything is right"],
        // A file put right by hand from a saved copy: the quick check reads it changed as before
        // (its time is not the one the app put there), the folder's stamp differs.
        ["a wrong file changed, put right by hand", { ...home, files_check: { ...files, changed: ["zone/part_001.bin"] } }, wrong, wrong.title],
        ["the same wrong file, read anew", { ...home, files_check: { ...files, changed: ["zone/part_001.bin"], millis: 7 } }, null, null],
        ["put right from a saved copy", { ...home, files_check: { ...files, changed: ["zone/part_001.bin"] }, mod_folder_stamp: "5d41402a" }, there, "Everything is right"],
        ["the mod's folder elsewhere", { ...home, mod_folder: "/q/storage/t6/mods/kirv" }, there, "Everything is right"],
    ];
    for (const [name, facts, found, title] of cases) {
        status = facts;
        now += 3000;
        before = reads();
        const runsBefore = runs();
        const shown = rows()[0].querySelector(".t").textContent;
        run = held();
        await focus();
        // The look's read, and the check's own just before it asks.
        assert.equal(reads(), before + (found ? 2 : 1), name);
        if (!found) {
            assert.equal(runs(), runsBefore, name);
            assert.equal(rows()[0].querySelector(".t").textContent, shown, name);
            continue;
        }
        assert.equal(runs(), runsBefore + 1, name);
        await checkedAgain(run, report({ findings: [found] }), title);
    }

    // The first check, and one for each change.
    const checks = 1 + cases.filter(([, , found]) => found).length;
    assert.equal(runs(), checks);

    // At most once per 3 s.
    status = { ...home, plutonium: { ...plutonium, bo2_folder_ok: false } };
    now += 2999;
    before = reads();
    await focus();
    assert.equal(reads(), before);
    assert.equal(runs(), checks);

    // While another job runs, the findings stand as from the last check until the job ends;
    // then the check runs.
    now += 1;
    let finish;
    page.app.job(null, () => new Promise((resolve) => (finish = resolve)));
    await focus();
    assert.equal(runs(), checks);
    assert.match(rows()[0].querySelector(".t").textContent, /^From your last check at .+: this check couldn't run\.$/);
    run = held();
    finish();
    await settle(10);
    assert.equal(runs(), checks + 1);
    await checkedAgain(run, report({ findings: [gone] }), gone.title);

    // Hidden, the view reads nothing on the focus: shown again, it checks again.
    page.app.show("library");
    await settle(10);
    now += 3000;
    before = reads();
    await focus();
    assert.equal(reads(), before);
    assert.equal(runs(), checks + 1);
});

test("an entry of another owner is checked as the built-in mod, with the line about the Library", async () => {
    const other = { id: "standin", name: "Stand-in", summary: "", kind: "release", owner: "standin", modes: ["online"] };
    const answers = startAnswers({ library_list: [other, ENTRY], status: {}, run_doctor: report() });
    await open(answers);
    assert.equal(mainBox().querySelector(".su-sub").textContent, "What you chose in the Library has its own checks there.");
    await check();
    assert.deepEqual(page.bridge.called("run_doctor"), [{ fix: false, modId: null }]);
    // Choosing another mod forgets the report and reads status again.
    const reads = page.bridge.called("status").length;
    page.app.setMod(ENTRY);
    await settle(10);
    assert.equal(panel().querySelector(".su-what").hidden, false);
    assert.equal(mainBox().querySelector("button").textContent, "Check my setup");
    assert.ok(page.bridge.called("status").length > reads);
});

test("single findings: install goes to Home, the guard's moves, scripts aside", async () => {
    const findings = [
        finding("update", "problem", "update", "Update"),
        finding("deep", "problem", "deep_out", "Deep"),
        finding("plugins", "problem", "plugins_aside", "Plugins"),
        finding("scripts", "note", "scripts_aside", "Scripts"),
        finding("signin", "problem", "open_plutonium", "Sign in"),
    ];
    const answers = startAnswers({
        status: {},
        run_doctor: report({ findings, summary: "Checked." }),
        guard_call: ({ verb }) => (verb === "deep-out" ? { moved: 2, message: "Moved 2 offline-only item(s) out." } : { moved: 1, to: "/a" }),
        scripts_aside: 3,
        open_plutonium: "",
    });
    await open(answers);
    await check();
    const acts = [];
    page.app.on("library:act", (d) => acts.push(d));
    button(panel().querySelector(".findings"), "Update").click();
    await settle(10);
    assert.equal(page.document.querySelector(".panel.active").id, "tab-library");
    assert.deepEqual(acts, [{ id: "update", mod: "kirv" }]);
    // Shown again, the view checks again first.
    page.app.show("doctor");
    await settle(10);
    // Each move that worked tells the other views that the setup changed (Home reads its card
    // again); the report stays.
    const changes = [];
    page.app.onChanged("mods", (c) => changes.push(c.data.mods));
    const cases = [
        ["Deep", null, "Moved 2 offline-only item(s) out. Checked."],
        ["Plugins", "Move these plugins out?", "Moved 1 file out. Checked."],
        ["Scripts", "Move these files aside?", "Moved 3 file(s) aside. Checked."],
    ];
    for (const [title, question, words] of cases) {
        changes.length = 0;
        const row = rows().find((r) => r.querySelector(".t").textContent === title);
        row.querySelector("button").click();
        await settle(5);
        if (question) {
            assert.equal(page.$("modal-title").textContent, question);
            page.$("modal-yes").click();
        }
        await settle(20);
        assert.equal(summary().textContent, words, title);
        await page.clock.tick(150);
        assert.deepEqual(changes, [{ by: "doctor" }], title);
        assert.equal(rows().length > 0, true, title);
    }
    assert.deepEqual(page.bridge.called("guard_call"), [{ verb: "deep-out", args: {} }, { verb: "plugins-aside", args: {} }]);
    // A failure of the guard: its message and fix.
    page.bridge.answers.guard_call = () => { throw { code: "game_running", message: "Black Ops II is running.", fix: "Close it first, then try again." }; };
    changes.length = 0;
    rows().find((r) => r.querySelector(".t").textContent === "Deep").querySelector("button").click();
    await settle(20);
    assert.equal(summary().textContent, "Black Ops II is running. Close it first, then try again. Checked.");
    await page.clock.tick(150);
    assert.deepEqual(changes, []);
    // Open Plutonium: its button shows it is working while the call is out (a job that ends
    // meanwhile doesn't give it back), then the answer's text replaces the summary.
    const opening = held();
    page.bridge.answers.open_plutonium = () => opening.promise;
    const signIn = () => rows().find((r) => r.querySelector(".t").textContent === "Sign in").querySelector("button");
    const look = () => [signIn().disabled, signIn().getAttribute("aria-busy")];
    signIn().click();
    await settle();
    assert.deepEqual(look(), [true, "true"]);
    page.app.job(null, async () => {});
    await settle(10);
    assert.deepEqual(look(), [true, "true"]);
    opening.release("Your game folder is on the clipboard.");
    await settle(10);
    assert.equal(summary().textContent, "Your game folder is on the clipboard.");
    assert.deepEqual(look(), [false, null]);
    assert.equal(page.bridge.called("open_plutonium").length, 1);
});

test("a set-aside or move-out that moved nothing, or left some behind, marks nothing fixed", async () => {
    const findings = [finding("plugins", "note", "plugins_aside", "Plugins"), finding("scripts", "note", "scripts_aside", "Scripts")];
    const stayed =
        "Couldn't set aside 1 of your 3 scripts: scripts/zm/b.gsc (no room on the drive that holds the app's folder). " +
        "The other 2 were set aside, and Put back brings them back.";
    const answers = startAnswers({ status: {}, run_doctor: report({ findings, summary: "Checked." }) });
    await open(answers);
    await page.clock.tick(150); // the start's own changes
    await check();
    const changes = [];
    page.app.onChanged("mods", (c) => changes.push(c.data.mods));
    const cases = [
        // The command answers a failure with its message alone, as plain text.
        ["Scripts", () => { throw stayed; }, `${stayed} Checked.`],
        // A failure with its cause's fix: both are shown.
        [
            "Scripts",
            () => { throw { code: "set_aside", message: stayed, fix: "Free some space on that drive, then try again." }; },
            `${stayed} Free some space on that drive, then try again. Checked.`,
        ],
        ["Scripts", 0, "There was nothing to move aside. Checked."],
        ["Plugins", { moved: 0 }, "Moved 0 files out. Checked."],
    ];
    for (const [title, answer, words] of cases) {
        page.bridge.answers.scripts_aside = answer;
        page.bridge.answers.guard_call = answer;
        changes.length = 0;
        rows().find((r) => r.querySelector(".t").textContent === title).querySelector("button").click();
        await settle(5);
        page.$("modal-yes").click();
        await settle(20);
        assert.equal(summary().textContent, words, title);
        await page.clock.tick(150);
        assert.deepEqual(changes, [], title);
    }
});

test("Put back: the count, what stayed behind, and nothing", async () => {
    const aside = [{ file: "a.gsc", kept: "/app/set-aside/1/a.gsc", taken: false, why: "A file of that name is there again" }];
    const full =
        "the drive that holds /games/plutonium/storage/t6/scripts is full (2 MB free, and a move from another drive keeps " +
        "67 MB to spare besides its size, so it needs 65 MB more)";
    const cases = [
        [2, { put_back: 1, refused: [] }, [], "Put 3 files back where they were. Checked."],
        [1, () => { throw { message: "The plugins list is broken." }; }, aside, 'Put 1 file back where it was. The plugins list is broken. Not put back: a.gsc: A file of that name is there again. It is still in the app\'s own folder: "Show where it is kept" opens it. Checked.'],
        [0, { put_back: 0 }, [], "Nothing was put back. Checked."],
        // Put back into a full drive: every entry that stayed says so.
        [0, { put_back: 0 }, [{ file: "a.gsc", kept: "/app/set-aside/1/a.gsc", taken: false, why: full }, { file: "b.gsc", kept: "/app/set-aside/1/b.gsc", taken: false, why: full }],
            `Not put back: a.gsc: ${full}. Not put back: b.gsc: ${full}. They are still in the app's own folder: "Show where they are kept" opens it. Checked.`],
    ];
    const answers = startAnswers({ status: { set_aside: 3 }, show_file: null });
    await open(answers);
    for (const [scripts, plugins, left, words] of cases) {
        page.bridge.answers.scripts_back = scripts;
        page.bridge.answers.guard_call = plugins;
        page.bridge.answers.run_doctor = report({ summary: "Checked.", aside: left, set_aside: 1 });
        const link = panel().querySelector(".su-back button");
        assert.equal(link.hidden, false);
        link.click();
        await settle(20);
        assert.equal(summary().textContent, words);
    }
    // Nothing set aside: the link hides at exactly 0; without a number it shows the generic text.
    page.bridge.answers.run_doctor = report({ set_aside: 0 });
    button(mainBox(), "Check again").click();
    await settle(10);
    assert.deepEqual(links(), [null, null, null]);
    page.bridge.answers.run_doctor = report({ set_aside: null, aside: [aside[0], aside[0]], your_files_kept: true });
    button(mainBox(), "Check again").click();
    await settle(10);
    assert.deepEqual(links(), ["Put back files the app moved aside", "Show where they are kept", "Open Your files"]);
    button(panel().querySelector(".su-back"), "Show where they are kept").click();
    await settle();
    assert.deepEqual(page.bridge.called("show_file"), [{ path: "/app/set-aside/1/a.gsc" }]);
});

test("Get my game log runs the log bundle with the bar; a failure goes to the summary", async () => {
    const answers = startAnswers({ status: {}, save_logs: () => { throw { code: "logs", message: "The log couldn't be saved." }; } });
    await open(answers);
    button(panel(), "Get my game log").click();
    await settle(10);
    assert.equal(summary().textContent, "The log couldn't be saved.");
    assert.equal(mainBox().querySelector("button").textContent, "Check my setup");
    assert.deepEqual(page.bridge.called("save_logs"), [undefined].map(() => ({})));
});

test.after(() => {
    if (page) page.close();
});
