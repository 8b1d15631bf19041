// Home against canned answers: the list and shelves, the badge, where each action goes, the
// setup card's steps, the changelog card, the actions with their progress and results, the
// reloads, the Plutonium watch, and "New since".
import assert from "node:assert/strict";
import { mock, test } from "node:test";
import { ENTRY, key, openPage, settle, startAnswers } from "./harness.js";
import { fitMenu } from "../../ui/views/library.js";
import { short } from "../../ui/views/home_public.js";

let page = null;
async function open(answers) {
    if (page) page.close();
    page = await openPage(answers);
    await page.started;
    await settle(10);
    return page;
}
const $ = (id) => page.$(id);
const text = (id) => $(id).textContent;
const labels = (root) => [...root.querySelectorAll("button")].map((b) => b.textContent);
// A new load of Home, as after any job, and its answers drawn.
async function reload() {
    page.app.emit("job-done");
    await settle(10);
}
// An answer that waits until the test lets it go.
function held() {
    let release;
    const promise = new Promise((resolve) => (release = resolve));
    return { promise, release };
}

const PLUTONIUM_OK = {
    installed: true, config_found: true, signed_in: true, bo2_folder_set: true, bo2_folder_ok: true, played_once: true,
};
const action = (id, label, more = {}) => ({ id, label, can: true, primary: false, ...more });
const PLAY = action("play", "Play", { primary: true, starts: "Starts Plutonium with Grelmoor.", doing: "Starting Grelmoor", stoppable: true });
function status(more = {}) {
    return {
        plutonium: PLUTONIUM_OK,
        installed: "1.2.0",
        latest: "1.2.0",
        latest_changelog: null,
        update_available: false,
        game_running: false,
        developer_copy: false,
        mod_folder: "/p/storage/t6/mods/qm_transit_vorvin",
        actions: [PLAY, action("check", "Check every file"), action("remove", "Remove"), action("open_folder", "Open its folder")],
        state_line: "Version 1.2.0, the newest.",
        note: "",
        ...more,
    };
}
const ENTRY_INSTALLED = { ...ENTRY, installed: "1.2.0", releases_page: "https://vantrel.ai/kirv/releases" };

test("the card at rest: art, kicker, name, state line, buttons, exact names", async () => {
    await open(startAnswers({ library_list: [ENTRY_INSTALLED], status: status() }));
    assert.equal($("lib").classList.contains("solo"), true);
    assert.equal($("lib-panel").classList.contains("no-art"), false);
    assert.equal($("lib-art").style.getPropertyValue("--art"), 'url("art/grelmoor-hero.webp")');
    assert.equal(text("lib-kicker"), "Black Ops II Zombies · TranZit");
    assert.equal(text("lib-name"), "Grelmoor");
    assert.equal(text("lib-state"), "Version 1.2.0, the newest.");
    assert.equal($("lib-badge").hidden, true);
    assert.deepEqual(labels($("lib-main")), ["Play"]);
    assert.equal($("lib-main").querySelector(".mod-starts").textContent, "Starts Plutonium with Grelmoor.");
    assert.deepEqual(labels($("lib-quiet")), ["More", "Check every file", "Open its folder", "Remove"]);
    assert.equal($("lib-note").hidden, true);
    assert.equal($("lib-all").hidden, false);
    assert.equal($("lib-doctor").hidden, false);
    assert.equal($("lib-exact").textContent, "Exact names and foldersits folder: /p/storage/t6/mods/qm_transit_vorvin");
    assert.deepEqual(page.bridge.called("status"), [{ online: true, modId: "kirv" }]);
});

test("before the status: no tag, the entry's version, Checking… and the placeholder", async () => {
    const wait = held();
    const other = { id: "standin", name: "Stand-in", summary: "", kind: "release", owner: "standin", modes: ["online"] };
    await open(startAnswers({ library_list: [ENTRY_INSTALLED, other], status: () => wait.promise }));
    assert.equal($("lib").classList.contains("solo"), false);
    assert.equal(text("lib-state"), "Checking…");
    assert.equal($("lib-main").querySelector(".mod-skel").getAttribute("aria-label"), "Checking");
    const cards = [...page.document.querySelectorAll(".lib-card")];
    assert.deepEqual(cards.map((c) => c.textContent), ["GrelmoorVersion 1.2.0", "Stand-inNot installed"]);
    assert.equal(cards[0].classList.contains("active"), true);
    assert.equal($("lib-more").hidden, false);
    page.bridge.answers.status = ({ modId }) =>
        modId === "kirv" ? wait.promise : status({ installed: null, latest: "1.3.0", actions: [] });
    await reload();
    wait.release(status({ update_available: true, latest: "1.3.0" }));
    await settle(10);
    assert.deepEqual([...page.document.querySelectorAll(".lib-card")].map((c) => c.textContent), [
        "GrelmoorVersion 1.2.0Update ready",
        "Stand-inNot installed · 1.3.0 available",
    ]);
    // A click selects the other entry and makes it the page's current mod.
    page.document.querySelectorAll(".lib-card")[1].click();
    await settle();
    assert.equal(page.app.mod().id, "standin");
    assert.equal(text("lib-name"), "Stand-in");
    assert.equal(text("lib-kicker"), "Black Ops II Zombies mod");
    assert.equal($("lib-panel").classList.contains("no-art"), true);
});

test("Home is drawn at once with the page's mod, with stand-ins shaped by whether it is installed", async () => {
    for (const [entry, stand] of [
        [ENTRY_INSTALLED, { main: ["btn-big mod-skel", "mod-skel-text"], quiet: 1, why: [] }],
        [ENTRY, { main: ["btn-big mod-skel"], quiet: 2, why: ["mod-skel-text note"] }],
    ]) {
        // Home's own load waits: the first drawing has only what the page started with.
        const list = held();
        let lists = 0;
        await open(startAnswers({ library_list: () => (++lists === 1 ? [entry] : list.promise), status: () => new Promise(() => {}) }));
        assert.equal(text("lib-kicker"), "Black Ops II Zombies · TranZit");
        assert.equal(text("lib-name"), "Grelmoor");
        assert.equal($("lib-art").style.getPropertyValue("--art"), 'url("art/grelmoor-hero.webp")');
        assert.equal(text("lib-state"), "Checking…");
        assert.equal($("lib").classList.contains("solo"), true);
        assert.deepEqual([...$("lib-main").children].map((e) => e.className), stand.main);
        assert.equal($("lib-main").firstChild.getAttribute("aria-label"), "Checking");
        assert.equal($("lib-quiet").querySelectorAll(".mod-skel-btn[aria-hidden=true]").length, stand.quiet);
        assert.deepEqual([...$("lib-why").children].map((e) => e.className), stand.why);
        // The same list when it comes draws nothing anew.
        const drawn = $("lib-main");
        list.release([entry]);
        await settle(10);
        assert.equal($("lib-main"), drawn);
    }
});

test("an empty or failed list: Nothing installed yet, no More mods", async () => {
    await open(startAnswers({ library_list: () => { throw { code: "crashed", message: "The list broke." }; } }));
    assert.equal(text("lib-installed"), "Nothing installed yet.");
    assert.equal($("lib-more").hidden, true);
    assert.equal($("lib-more-head").hidden, true);
    assert.equal(text("lib-name"), "…");
    assert.equal($("lib-result").className, "result error");
    assert.equal(text("lib-result"), "The list broke.");
});

test("shelves follow Installed in their order; a status's shelf wins over the entry's", async () => {
    const e = (id, more = {}) => ({ id, name: id, summary: "", kind: "release", owner: "standin", modes: ["online"], ...more });
    const list = [e("a", { shelf: "Maps" }), e("b"), e("c", { installed: "1.0.0" }), e("d", { shelf: "Tools" }), e("f", { shelf: "Maps" })];
    const statuses = { a: { actions: [] }, b: { actions: [], shelf: "Tools" }, c: { error: "broken" }, d: { actions: [] }, f: { actions: [] } };
    await open(startAnswers({ library_list: list, status: ({ modId }) => statuses[modId] }));
    const heads = [...page.document.querySelectorAll(".lib-list > div")].map((d) => [d.className, d.hidden ? "hidden" : d.textContent]);
    assert.deepEqual(heads, [
        ["lib-head", "Installed"],
        ["lib-cards", "cVersion 1.0.0"],
        ["lib-head lib-shelf", "Maps"],
        ["lib-cards lib-shelf", "aNot installedfNot installed"],
        ["lib-head lib-shelf", "Tools"],
        ["lib-cards lib-shelf", "bNot installeddNot installed"],
        ["lib-head", "hidden"],
        ["lib-cards", "hidden"],
    ]);
});

test("the badge: the first row that holds decides", async () => {
    const answers = startAnswers({ library_list: [ENTRY_INSTALLED], status: null });
    let current = status();
    answers.status = () => {
        if (current instanceof Error) throw { code: "crashed", message: current.message };
        return current;
    };
    await open(answers);
    const wrongFolder = { ...PLUTONIUM_OK, bo2_folder_ok: false };
    const cases = [
        [new Error("No status."), "Problem", "mod-badge bad"],
        [status({ plutonium: wrongFolder, developer_copy: true, update_available: true, game_running: true }), "Needs a fix", "mod-badge warn"],
        [status({ plutonium: wrongFolder, installed: null, update_available: true }), "Update ready", "mod-badge update"],
        [status({ plutonium: { ...PLUTONIUM_OK, installed: false }, plutonium_was: "/old", developer_copy: true }), "Needs a fix", "mod-badge warn"],
        [status({ plutonium: { ...PLUTONIUM_OK, installed: false }, developer_copy: true }), "Developer copy", "mod-badge"],
        [status({ developer_copy: true, update_available: true, game_running: true }), "Developer copy", "mod-badge"],
        [status({ update_available: true, game_running: true }), "Update ready", "mod-badge update"],
        [status({ game_running: true }), "Running", "mod-badge"],
        [status(), null, "mod-badge"],
    ];
    for (const [answer, badge, className] of cases) {
        current = answer;
        await reload();
        const what = answer instanceof Error ? answer.message : JSON.stringify(answer.plutonium) + badge;
        assert.equal($("lib-badge").hidden, badge === null, what);
        if (badge) assert.equal(text("lib-badge"), badge, what);
        assert.equal($("lib-badge").className, className, what);
    }
    // A failed status: no state line, the message in the alert box, no buttons.
    current = new Error("No status.");
    await reload();
    assert.equal(text("lib-state"), "");
    assert.equal($("lib-why").querySelector(".mod-alert").textContent, "No status.");
    assert.deepEqual(labels($("lib-main")), []);
    current = { state_line: "Odd." };
    await reload();
    assert.equal(text("lib-why"), "The part of the app that made this hasn't said yet what can be done with it here.");
});

test("where each action goes: primary, row, menu; the primary's why leads the note", async () => {
    const answers = startAnswers({ library_list: [ENTRY_INSTALLED] });
    let current = null;
    answers.status = () => current;
    await open(answers);
    const waitsSignIn = { ...PLUTONIUM_OK, signed_in: false };
    const cases = [
        {
            name: "three row actions: two in the row, the third in the menu; upkeep always in the menu",
            actions: [PLAY, action("a", "A"), action("check", "Check every file"), action("b", "B"), action("c", "C"), action("open_folder", "Open its folder"), action("remove", "Remove")],
            main: ["Play"], row: ["A", "B", "More"], menu: ["Check every file", "C", "Open its folder", "Remove"], seps: 1,
        },
        {
            name: "a menu of remove alone has no separator; remove is always last",
            actions: [action("remove", "Remove"), PLAY],
            main: ["Play"], row: ["More"], menu: ["Remove"], seps: 0,
        },
        {
            name: "an action that can't run goes to the menu with its why",
            actions: [PLAY, action("remove", "Remove"), action("a", "A", { can: false, why: "Not now." })],
            main: ["Play"], row: ["More"], menu: ["A", "Remove"], seps: 1, whys: ["Not now."],
        },
        {
            name: "a primary that can't run: no starts line, its why first in the note",
            actions: [{ ...PLAY, can: false, why: "Repair it first." }],
            note: "Repair it first. Some files are wrong.", main: ["Play"], row: [], menu: [], starts: false,
        },
        {
            name: "recheck while waiting on Plutonium: the waiting box, and shown nowhere else",
            plutonium: waitsSignIn,
            actions: [{ ...PLAY, primary: false, can: false, why: "Sign in to Plutonium first." }, action("recheck", "Waiting for your sign-in", { primary: true })],
            main: [], waiting: "Waiting for your sign-in…", row: ["More"], menu: ["Play"], whys: ["Sign in to Plutonium first."],
        },
    ];
    for (const c of cases) {
        current = status({ actions: c.actions, plutonium: c.plutonium || PLUTONIUM_OK, note: c.note ? "Some files are wrong." : "" });
        await reload();
        const menu = $("lib-quiet").querySelector(".mod-menu");
        const rowButtons = [...$("lib-quiet").children].filter((n) => n.tagName === "BUTTON").map((b) => b.textContent);
        assert.deepEqual(labels($("lib-main")), c.main, c.name);
        assert.deepEqual(rowButtons, c.row, c.name);
        assert.deepEqual(menu ? labels(menu) : [], c.menu, c.name);
        if (menu) {
            assert.equal(menu.querySelectorAll(".sep").length, c.seps ?? 0, c.name);
            assert.deepEqual([...menu.querySelectorAll(".why")].map((w) => w.textContent), c.whys || [], c.name);
            assert.equal(menu.hidden, true, c.name);
            assert.deepEqual([...menu.querySelectorAll("button")].map((b) => b.getAttribute("role")), c.menu.map(() => "menuitem"));
        }
        if (c.note) assert.equal(text("lib-note"), c.note, c.name);
        if (c.starts === false) assert.equal($("lib-main").querySelector(".mod-starts"), null, c.name);
        if (c.waiting) {
            const box = $("lib-main").querySelector(".mod-working.waits");
            assert.equal(box.textContent, c.waiting, c.name);
            assert.equal(box.getAttribute("role"), "status");
        }
    }
    // More opens the menu, a redraw keeps it open, a click elsewhere or Escape closes it.
    current = status({ actions: cases[0].actions });
    await reload();
    const more = () => [...$("lib-quiet").querySelectorAll("button")].find((b) => b.textContent === "More");
    more().click();
    assert.equal($("lib-quiet").querySelector(".mod-menu").hidden, false);
    assert.equal(more().getAttribute("aria-expanded"), "true");
    current = status({ actions: cases[0].actions, state_line: "Changed." });
    await reload();
    assert.equal($("lib-quiet").querySelector(".mod-menu").hidden, false);
    page.document.body.click();
    assert.equal($("lib-quiet").querySelector(".mod-menu").hidden, true);
    assert.equal(more().getAttribute("aria-expanded"), "false");
    more().click();
    page.document.dispatchEvent(new page.dom.window.KeyboardEvent("keydown", { key: "Escape" }));
    assert.equal($("lib-quiet").querySelector(".mod-menu").hidden, true);
});

test("fitMenu opens upward only when it doesn't fit below and there's more room above", async () => {
    await open(startAnswers({ library_list: [ENTRY_INSTALLED], status: status() }));
    const { document } = page;
    const hero = document.createElement("section");
    hero.className = "mod-hero";
    const row = document.createElement("div");
    const menu = document.createElement("div");
    row.append(menu);
    hero.append(row);
    document.body.append(hero);
    const box = (top, bottom) => () => ({ top, bottom });
    // [hero top, hero bottom, row top, row bottom, menu height] → [up, max height]
    const cases = [
        [[0, 600, 100, 140, 200], [false, ""]],
        [[0, 600, 400, 440, 200], [true, ""]],
        [[0, 600, 200, 240, 400], [false, "346px"]],
        [[0, 300, 200, 240, 400], [true, "186px"]],
        [[0, 100, 30, 60, 400], [false, "116px"]],
    ];
    for (const [[ht, hb, rt, rb, height], [up, max]] of cases) {
        hero.getBoundingClientRect = box(ht, hb);
        row.getBoundingClientRect = box(rt, rb);
        Object.defineProperty(menu, "scrollHeight", { configurable: true, value: height });
        fitMenu(menu);
        assert.equal(menu.classList.contains("up"), up, JSON.stringify([ht, hb, rt, rb, height]));
        assert.equal(menu.style.maxHeight, max, JSON.stringify([ht, hb, rt, rb, height]));
    }
    // Standing out past the hero's right side, it moves left by as much (10 px from the side),
    // but never past the hero's left side.
    hero.getBoundingClientRect = () => ({ top: 0, bottom: 600, left: 200, right: 800 });
    row.getBoundingClientRect = box(100, 140);
    Object.defineProperty(menu, "scrollHeight", { configurable: true, value: 100 });
    for (const [left, right, moved] of [[500, 730, ""], [560, 880, "-90px"], [230, 900, "-20px"]]) {
        menu.getBoundingClientRect = () => ({ left, right });
        fitMenu(menu);
        assert.equal(menu.style.left, moved, JSON.stringify([left, right]));
    }
    menu.hidden = true;
    menu.classList.add("up");
    fitMenu(menu);
    assert.equal(menu.classList.contains("up"), true);
});

test("the setup card: rows, marks and the current step", async () => {
    const answers = startAnswers({ library_list: [ENTRY] });
    let current = null;
    answers.status = () => current;
    await open(answers);
    const P = (more) => ({ ...PLUTONIUM_OK, ...more });
    const rows = () => [...$("lib-setup-list").children].map((li) => [li.className, li.querySelector(".dot").textContent, li.querySelector(".v").textContent, li.getAttribute("aria-current") || ""]);
    const cases = [
        {
            name: "all right",
            s: status(),
            title: "Your setup",
            rows: [["yes", "✓", "On this PC", ""], ["yes", "✓", "Version 1.2.0", ""], ["yes", "✓", "Your Plutonium account", ""], ["yes", "✓", "Plutonium knows your game folder", ""]],
        },
        {
            name: "not signed in, wrong game folder",
            s: status({ plutonium: P({ signed_in: false, bo2_folder_ok: false }) }),
            title: "Getting set up",
            rows: [["yes", "✓", "On this PC", ""], ["yes", "✓", "Version 1.2.0", ""], ["now", "3", "Sign in to Plutonium", "step"], ["no", "!", "Plutonium points at the wrong folder", ""]],
        },
        {
            name: "Plutonium gone",
            s: status({ plutonium: P({ installed: false, signed_in: false, bo2_folder_ok: false }), installed: null, plutonium_was: "/old" }),
            title: "Your setup",
            rows: [["no", "!", "Not in the folder it was in", "step"], ["next", "·", "Once Plutonium is found", ""], ["next", "·", "Once Plutonium is found", ""], ["no", "!", "Once Plutonium is found", ""]],
        },
        {
            name: "Plutonium missing, nothing installed",
            s: status({ plutonium: P({ installed: false, signed_in: false, bo2_folder_set: false, bo2_folder_ok: false }), installed: null }),
            title: "Getting set up",
            rows: [["now", "1", "Get it from plutonium.pw (free)", "step"], ["next", "2", "Install it here", ""], ["next", "3", "Sign in to Plutonium", ""], ["next", "4", "Show Plutonium your game folder", ""]],
        },
        {
            name: "files wrong with a text ending in a full stop, an update out",
            s: status({ update_available: true, latest: "1.3.0", files_check: { missing: ["a"], changed: [] }, files_wrong: "Two of Grelmoor's files are missing." }),
            title: "Your setup",
            rows: [["yes", "✓", "On this PC", ""], ["no", "!", "Two of Grelmoor's files are missing: Update", ""], ["yes", "✓", "Your Plutonium account", ""], ["yes", "✓", "Plutonium knows your game folder", ""]],
        },
        {
            name: "an unfinished install",
            s: status({ files_check: { unfinished: true, missing: [], changed: [] } }),
            rows: [["yes", "✓", "On this PC", ""], ["no", "!", "Putting it in place didn't finish: Repair", ""], ["yes", "✓", "Your Plutonium account", ""], ["yes", "✓", "Plutonium knows your game folder", ""]],
        },
        {
            name: "one missing file",
            s: status({ files_check: { missing: ["mod.ff"], changed: [] } }),
            rows: [["yes", "✓", "On this PC", ""], ["no", "!", "1 file is missing or changed: Repair", ""], ["yes", "✓", "Your Plutonium account", ""], ["yes", "✓", "Plutonium knows your game folder", ""]],
        },
        {
            name: "a developer copy with an update out: files not looked at, no 'is out'",
            s: status({ developer_copy: true, update_available: true, latest: "1.3.0", files_check: { missing: ["a", "b"], changed: [] } }),
            rows: [["yes", "✓", "On this PC", ""], ["yes", "✓", "Version 1.2.0", ""], ["yes", "✓", "Your Plutonium account", ""], ["yes", "✓", "Plutonium knows your game folder", ""]],
        },
        {
            name: "an update out",
            s: status({ update_available: true, latest: "1.3.0" }),
            rows: [["yes", "✓", "On this PC", ""], ["yes", "✓", "Version 1.2.0, 1.3.0 is out", ""], ["yes", "✓", "Your Plutonium account", ""], ["yes", "✓", "Plutonium knows your game folder", ""]],
        },
    ];
    for (const c of cases) {
        current = c.s;
        await reload();
        assert.equal($("lib-setup").hidden, false, c.name);
        assert.deepEqual(rows(), c.rows, c.name);
        if (c.title) assert.equal($("lib-setup").querySelector(".card-title").textContent, c.title, c.name);
    }
    current = status({ plutonium: null });
    await reload();
    assert.equal($("lib-setup").hidden, true);
    assert.equal($("lib-below").hidden, true);
});

test("the changelog card: three items each, the rest counted, known issues folded", async () => {
    const log = { summary: "Buses run again.", added: ["a1", "a2", "a3", "a4", "a5"], fixed: ["f1"], changed: [], known_issues: ["k1"] };
    const answers = startAnswers({ library_list: [ENTRY_INSTALLED], status: status({ latest: "1.2.0", latest_changelog: log }) });
    await open(answers);
    assert.equal($("lib-changes").hidden, false);
    assert.equal($("lib-changes").querySelector(".card-title").textContent, "New in 1.2.0");
    assert.equal(text("lib-changes-summary"), "Buses run again.");
    const lists = $("lib-changes-lists");
    assert.deepEqual([...lists.children].map((n) => n.tagName === "UL" ? [...n.children].map((li) => li.textContent).join(",") : n.textContent), [
        "Added", "a1,a2,a3", "and 2 more on What's new", "Fixed", "f1", "1 known issuek1",
    ]);
    page.bridge.answers.status = status({ latest_changelog: { ...log, known_issues: ["k1", "k2", "k3"] } });
    await reload();
    assert.equal($("lib-changes-lists").querySelector("details.mod-known summary").textContent, "3 known issues");
});

test("only the newest load draws; an unchanged answer doesn't rebuild the card", async () => {
    const answers = startAnswers({ library_list: [ENTRY_INSTALLED] });
    const waits = [];
    answers.status = () => {
        const w = held();
        waits.push(w);
        return w.promise;
    };
    await open(answers);
    await reload();
    assert.equal(waits.length, 2);
    waits[1].release(status({ state_line: "Newest." }));
    await settle(10);
    waits[0].release(status({ state_line: "Oldest." }));
    await settle(10);
    assert.equal(text("lib-state"), "Newest.");
    // The same answer again: the button stays the very same element.
    const button = $("lib-main").querySelector("button");
    answers.status = status({ state_line: "Newest." });
    await reload();
    assert.equal($("lib-main").querySelector("button"), button);
});

test("Install: progress, its words and percent, the notes, then a reload", async () => {
    const install = held();
    const s = status({
        installed: null,
        latest: "1.3.0",
        state_line: "Not installed.",
        actions: [action("install", "Install", { primary: true, stoppable: true })],
    });
    const answers = startAnswers({ library_list: [ENTRY], status: s, install: () => install.promise, stop_launch: { stopped: true, message: "" } });
    await open(answers);
    const changes = [];
    page.app.onChanged("mods", (c) => changes.push(c.data.mods));
    $("lib-main").querySelector("button").click();
    await settle();
    const bar = () => $("lib-main").querySelector(".mod-working");
    assert.equal(bar().textContent, "Installing…");
    assert.equal(bar().classList.contains("indeterminate"), true);
    assert.equal($("lib-main").querySelector(".mod-detail").textContent, "Working…");
    const cases = [
        [{ stage: "download", text: "Downloading 3 of 8 files", done: 3, total: 8 }, "Installing · 38%", false, "38"],
        [{ stage: "download", text: "x", done: 9, total: 8 }, "Installing · 100%", false, "100"],
        [{ stage: "wait", text: "Install Plutonium, then come back.", done: 0, total: 0, doing: "Waiting for Plutonium" }, "Waiting for Plutonium…", true, null],
    ];
    for (const [p, words, moving, now] of cases) {
        page.bridge.send("kirv-progress", p);
        assert.equal(bar().textContent, words);
        assert.equal(bar().classList.contains("indeterminate"), moving);
        assert.equal(bar().getAttribute("aria-valuenow"), now);
    }
    // Waiting for Plutonium: Get Plutonium and Stop waiting stay usable, and stay the same
    // buttons while the wait's progress goes on, so that a press isn't lost to a redraw.
    assert.deepEqual(labels($("lib-main")), ["Get Plutonium", "Stop waiting"]);
    const [get, stop] = [$("lib-wait-get"), $("lib-stop")];
    page.bridge.send("kirv-progress", { stage: "wait", text: "Still waiting.", done: 0, total: 0, doing: "Waiting for Plutonium" });
    assert.equal($("lib-main").querySelector(".mod-detail").textContent, "Still waiting.");
    assert.deepEqual([$("lib-wait-get") === get, $("lib-stop") === stop], [true, true]);
    assert.equal($("lib-stop").disabled, false);
    $("lib-stop").click();
    await settle();
    assert.equal($("lib-stop").disabled, true);
    assert.deepEqual(page.bridge.called("stop_launch"), [{ modId: "kirv" }]);
    install.release({
        message: "Grelmoor 1.3.0 is installed.",
        previous: null,
        kept_files: 0,
        removed_extras: 0,
        settings: ["The game's settings were fixed."],
        fetch: { downloaded_files: 0, downloaded_bytes: 0, copied_files: 2, resumed_files: 0 },
    });
    await settle(10);
    assert.equal($("lib-main").querySelector(".mod-working"), null);
    assert.equal($("lib-result").className, "result ok");
    assert.equal($("lib-result").firstChild.textContent, "Grelmoor 1.3.0 is installed.");
    assert.deepEqual([...$("lib-result").querySelectorAll("li")].map((li) => li.textContent), [
        "Reused 2 files already on your PC.",
        "The game's settings were fixed.",
    ]);
    assert.deepEqual(page.bridge.called("install"), [{ version: null, modId: "kirv" }]);
    await page.clock.tick(150);
    assert.deepEqual(changes, [{ mod: "kirv" }]);
});

test("the install notes, in order", async () => {
    const log = { summary: "Buses run again.", added: [], fixed: [], changed: [], known_issues: [] };
    const s = status({ update_available: true, latest: "1.3.0", latest_changelog: log, actions: [action("update", "Update to 1.3.0", { primary: true })] });
    const answers = startAnswers({ library_list: [ENTRY_INSTALLED], status: s, releases: () => { throw { code: "offline", message: "x" }; } });
    await open(answers);
    const cases = [
        [
            { message: "", previous: "1.2.0", kept_files: 1, removed_extras: 3, settings: [], fetch: { downloaded_files: 1, downloaded_bytes: 2_500_000, copied_files: 0 } },
            "Done.",
            ["What's new: Buses run again.", "Downloaded 1 file, 3 MB, each checked against the release.", "1 file was already right and stayed as it was.", "Took out 3 files that don't belong to this version."],
        ],
        [
            { message: "Updated.", previous: "1.2.0", kept_files: 4, removed_extras: 1, settings: ["s"], fetch: { downloaded_files: 0, copied_files: 1 } },
            "Updated.",
            ["What's new: Buses run again.", "Reused 1 file already on your PC.", "4 files were already right and stayed as they were.", "Took out 1 file that doesn't belong to this version.", "s"],
        ],
        [
            { message: "Repaired.", previous: null, kept_files: 4, removed_extras: 0, settings: [], fetch: {} },
            "Repaired.",
            ["What's new: Buses run again."],
        ],
    ];
    for (const [report, message, notes] of cases) {
        page.bridge.answers.install = report;
        $("lib-main").querySelector("button").click();
        await settle(10);
        assert.equal($("lib-result").firstChild.textContent, message);
        assert.deepEqual([...$("lib-result").querySelectorAll("li")].map((li) => li.textContent), notes);
    }
});

test("Remove: cancelling leaves everything and gives the focus back to More; confirming removes", async () => {
    const remove = action("remove", "Remove", { confirm: { title: "Remove Grelmoor?", text: "It goes.", yes: "Yes, remove" } });
    const answers = startAnswers({
        library_list: [ENTRY_INSTALLED],
        status: status({ actions: [PLAY, remove], note: "" }),
        open_plutonium: "The game folder is on the clipboard.",
        remove: { removed: true, version: "1.2.0", message: "", deleted_download_bytes: 0, kept: [] },
    });
    await open(answers);
    // A result from an earlier action stays through a cancelled Remove.
    const menuButton = () => [...$("lib-quiet").querySelectorAll(".mod-menu button")].find((b) => b.textContent === "Remove");
    page.bridge.answers.status = status({ actions: [PLAY, remove, action("open_plutonium", "Open Plutonium")] });
    await reload();
    [...$("lib-quiet").querySelectorAll("button")].find((b) => b.textContent === "Open Plutonium").click();
    await settle();
    assert.equal(text("lib-result"), "The game folder is on the clipboard.");
    // Cancelled with its button or Escape, the question gives the focus back to More, which
    // opened the menu, not to the first button of the row.
    const more = () => $("lib-quiet").querySelector(".mod-more-btn");
    for (const cancel of [() => $("modal-no").click(), () => key(page, "Escape")]) {
        more().click();
        menuButton().click();
        await settle();
        assert.equal($("modal").hidden, false);
        assert.equal(text("modal-title"), "Remove Grelmoor?");
        assert.equal(text("modal-yes"), "Yes, remove");
        cancel();
        await settle(10);
        assert.equal($("modal").hidden, true);
        assert.equal(page.document.activeElement, more());
        assert.equal(text("lib-result"), "The game folder is on the clipboard.");
    }
    assert.deepEqual(page.bridge.called("remove"), []);
    menuButton().click();
    await settle();
    $("modal-yes").click();
    await settle(10);
    assert.equal(text("lib-result"), "Removed.");
    assert.deepEqual(page.bridge.called("remove"), [{ modId: "kirv" }]);
});

test("a result keeps its place while an action runs, and goes once the card is read into another state", async () => {
    const update = held();
    const before = status({ update_available: true, latest: "1.3.0", actions: [action("update", "Update to 1.3.0", { primary: true }), { ...PLAY, primary: false }] });
    const after = status({ installed: "1.3.0", latest: "1.3.0", state_line: "Version 1.3.0, the newest." });
    const answers = startAnswers({ library_list: [ENTRY_INSTALLED], status: before, install: () => update.promise });
    await open(answers);
    $("lib-main").querySelector("button").click();
    await settle();
    page.bridge.answers.status = after;
    update.release({ message: "Updated Grelmoor to 1.3.0.", previous: "1.2.0", kept_files: 11, removed_extras: 0, settings: [], fetch: {} });
    await settle(10);
    await page.clock.tick(150);
    assert.equal($("lib-result").firstChild.textContent, "Updated Grelmoor to 1.3.0.");
    // Read again in the state it answered, it stays.
    await reload();
    assert.equal($("lib-result").hidden, false);
    // An action that starts keeps its place, unseen, until the action's own result comes.
    const launch = held();
    page.bridge.answers.launch = () => launch.promise;
    $("lib-main").querySelector("button").click();
    await settle();
    assert.deepEqual([$("lib-result").hidden, $("lib-result").className], [false, "result ok held"]);
    launch.release({ started: true, stopped: false, settings: [], message: "Have fun." });
    await settle(10);
    assert.deepEqual([$("lib-result").className, text("lib-result")], ["result ok", "Have fun."]);
    // A file deleted by hand since then is another state: the result goes.
    page.bridge.answers.status = status({
        installed: "1.3.0",
        latest: "1.3.0",
        state_line: "Version 1.3.0: mod.ff is missing.",
        files_check: { unfinished: false, missing: ["mod.ff"], changed: [] },
        actions: [action("check", "Repair", { primary: true }), { ...PLAY, primary: false, can: false }],
    });
    await reload();
    assert.equal($("lib-result").hidden, true);
});

test("Open Plutonium shows it is working while its call is out, and can't be pressed twice", async () => {
    const opening = held();
    const offer = status({ actions: [action("open_plutonium", "Set your Black Ops II folder", { primary: true }), { ...PLAY, primary: false }] });
    const answers = startAnswers({ library_list: [ENTRY_INSTALLED], status: offer, open_plutonium: () => opening.promise });
    await open(answers);
    const opener = () => $("lib-main").querySelector("button");
    const look = () => [opener().disabled, opener().getAttribute("aria-busy")];
    opener().click();
    await settle();
    assert.deepEqual(look(), [true, "true"]);
    page.app.emit("library:act", "open_plutonium");
    // A job that ends meanwhile and a redraw of the card don't give the button back early.
    page.app.job(null, async () => {});
    await settle(10);
    page.bridge.answers.status = { ...offer, note: "Set it in Plutonium." };
    await reload();
    assert.equal(text("lib-note"), "Set it in Plutonium.");
    assert.deepEqual(look(), [true, "true"]);
    assert.equal(page.bridge.called("open_plutonium").length, 1);
    opening.release("Your game folder is on the clipboard.");
    await settle(10);
    assert.deepEqual(look(), [false, null]);
    assert.equal(text("lib-result"), "Your game folder is on the clipboard.");
    // A failure shows as before, with the button back as it was.
    page.bridge.answers.open_plutonium = () => {
        throw "Plutonium's launcher didn't start.";
    };
    opener().click();
    await settle(10);
    assert.deepEqual([$("lib-result").className, text("lib-result")], ["result error", "Plutonium's launcher didn't start."]);
    assert.deepEqual(look(), [false, null]);
});

test("the clipboard message stays while Open Plutonium is offered", async () => {
    const offer = status({ actions: [PLAY, action("open_plutonium", "Open Plutonium")] });
    const answers = startAnswers({ library_list: [ENTRY_INSTALLED], status: offer, open_plutonium: "Copied your game folder." });
    await open(answers);
    [...$("lib-quiet").querySelectorAll("button")].find((b) => b.textContent === "Open Plutonium").click();
    await settle();
    assert.equal(text("lib-result"), "Copied your game folder.");
    await reload();
    assert.equal($("lib-result").hidden, false);
    page.bridge.answers.status = status();
    await reload();
    assert.equal($("lib-result").hidden, true);
});

test("Play: its bar, Stop waiting until the game is seen, and the result's kind", async () => {
    const launch = held();
    const note = "Close the game to update.";
    const answers = startAnswers({ library_list: [ENTRY_INSTALLED], status: status({ note }), launch: () => launch.promise });
    await open(answers);
    $("lib-main").querySelector("button").click();
    await settle();
    const bar = () => $("lib-main").querySelector(".mod-working");
    assert.equal(bar().textContent, "Starting Grelmoor…");
    // The note keeps its place, unseen, while the action runs.
    assert.deepEqual([$("lib-note").hidden, $("lib-note").className, text("lib-note")], [false, "mod-note held", note]);
    assert.equal($("lib-stop").textContent, "Stop waiting");
    page.bridge.send("kirv-progress", { stage: "launch", text: "Plutonium starts.", done: 0, total: 0 });
    assert.equal(bar().textContent, "Starting Grelmoor…");
    page.bridge.send("kirv-progress", { stage: "launch", text: "The game starts.", done: 1, total: 2 });
    assert.equal(bar().textContent, "Starting the game…");
    assert.equal(bar().getAttribute("aria-valuenow"), null);
    assert.equal($("lib-stop"), null);
    launch.release({ started: false, stopped: true, settings: [], message: "You stopped waiting." });
    await settle(10);
    assert.equal($("lib-result").className, "result");
    assert.equal($("lib-note").className, "mod-note");
    const cases = [
        [{ started: true, stopped: false, settings: ["x"], message: "Have fun." }, "result ok"],
        [{ started: false, stopped: false, settings: [], message: "The game never started." }, "result error"],
    ];
    for (const [report, kind] of cases) {
        page.bridge.answers.launch = report;
        $("lib-main").querySelector("button").click();
        await settle(10);
        assert.equal($("lib-result").className, kind);
        assert.equal($("lib-result").firstChild.textContent, report.message);
    }
});

test("Play refused for offline-only files: the message, the fix and Open Your setup", async () => {
    const answers = startAnswers({
        library_list: [ENTRY_INSTALLED],
        status: status(),
        launch: () => { throw { code: "deep_in_online", message: "Offline-only files are in your Plutonium folder.", fix: "Move them out on Your setup.", refused: true }; },
        run_doctor: { checked: true, findings: [], summary: "All good.", fixed: [], exact: {}, aside: [], set_aside: 0 },
    });
    await open(answers);
    $("lib-main").querySelector("button").click();
    await settle(10);
    const box = $("lib-result");
    assert.equal(box.className, "result error");
    assert.equal(box.querySelector("ul"), null);
    assert.equal(box.querySelector(".result-more").textContent, "Move them out on Your setup.Open Your setup");
    const runs = [];
    page.app.on("doctor:run", (fix) => runs.push(fix));
    box.querySelector(".result-more button").click();
    await settle(10);
    assert.equal(page.document.querySelector(".panel.active").id, "tab-doctor");
    assert.deepEqual(runs, [false]);
    assert.deepEqual(page.bridge.called("run_doctor"), [{ fix: false, modId: "kirv" }]);
    // A change of the mods from elsewhere leaves the refusal; a fix made in Your setup answers
    // it: it goes, and the card is read again.
    const statusCalls = () => page.bridge.called("status").length;
    page.app.changed("mods", { mod: "kirv" });
    await page.clock.tick(150);
    await settle(10);
    assert.equal(box.hidden, false);
    const before = statusCalls();
    page.app.changed("mods", { by: "doctor" });
    await page.clock.tick(150);
    await settle(10);
    assert.equal(box.hidden, true);
    assert.equal(statusCalls(), before + 1);
    // Any other failure: the message and its fix as a bullet; a fix in Your setup doesn't
    // answer it, so it stays.
    page.bridge.answers.launch = () => { throw { code: "offline", message: "Couldn't reach Vantrel.", fix: "Check your connection." }; };
    page.app.show("library");
    $("lib-main").querySelector("button").click();
    await settle(10);
    assert.equal(box.firstChild.textContent, "Couldn't reach Vantrel.");
    assert.deepEqual([...box.querySelectorAll("li")].map((li) => li.textContent), ["Check your connection."]);
    page.app.changed("mods", { by: "doctor" });
    await page.clock.tick(150);
    await settle(10);
    assert.equal(box.firstChild.textContent, "Couldn't reach Vantrel.");
});

test("Play of an entry owned elsewhere asks for a fresh status first", async () => {
    const other = { id: "standin", name: "Stand-in", summary: "", kind: "release", owner: "standin", modes: ["online"], installed: "1.0.0" };
    const answers = startAnswers({ library_list: [other], status: status(), launch: { started: true, stopped: false, settings: [], message: "Playing." } });
    await open(answers);
    const fresh = [status({ actions: [{ ...PLAY, can: false, why: "Close the other game." }] }), status({ actions: [] }), status()];
    const results = ["Close the other game.", "It can't be played now.", "Playing."];
    for (let i = 0; i < fresh.length; i++) {
        const drawn = status();
        let asked = 0;
        page.bridge.answers.status = () => (++asked === 1 ? fresh[i] : drawn);
        $("lib-main").querySelector("button").click();
        await settle(10);
        assert.equal($("lib-result").firstChild.textContent, results[i]);
    }
    assert.equal(page.bridge.called("launch").length, 1);
});

test("library:act runs the card's action, install falling back to update; an action that can't run does nothing", async () => {
    const s = status({ update_available: true, latest: "1.3.0", actions: [action("update", "Update to 1.3.0", { primary: true }), { ...PLAY, primary: false, can: false, why: "Update first." }] });
    const answers = startAnswers({ library_list: [ENTRY_INSTALLED], status: s, install: { message: "Updated.", settings: [], fetch: {} } });
    await open(answers);
    page.app.emit("library:act", "play");
    await settle(10);
    assert.deepEqual(page.bridge.called("install"), []);
    page.app.emit("library:act", { id: "install", mod: "kirv" });
    await settle(10);
    assert.deepEqual(page.bridge.called("install"), [{ version: null, modId: "kirv" }]);
    // Through library:act while another job runs: no job and the card at rest.
    let finish;
    page.app.job(null, () => new Promise((resolve) => (finish = resolve)));
    page.app.emit("library:act", "update");
    await settle(10);
    assert.equal($("lib-main").querySelector(".mod-working"), null);
    assert.equal($("lib-main").querySelector("button").disabled, true);
    assert.equal(page.bridge.called("install").length, 1);
    finish();
    await settle(10);
    assert.equal($("lib-main").querySelector("button").disabled, false);
});

test("showing Home or focusing the window reloads at most once per 3 s", async (t) => {
    let now = 1_000_000;
    t.mock.method(Date, "now", () => now);
    await open(startAnswers({ library_list: [ENTRY_INSTALLED], status: status() }));
    const loads = () => page.bridge.called("library_list").length;
    const before = loads();
    page.app.show("about");
    page.app.show("library");
    await settle(10);
    assert.equal(loads(), before);
    now += 3000;
    page.app.show("library");
    await settle(10);
    assert.equal(loads(), before + 1);
    now += 2999;
    page.dom.window.dispatchEvent(new page.dom.window.Event("focus"));
    await settle(10);
    assert.equal(loads(), before + 1);
    now += 1;
    page.app.show("releases");
    page.dom.window.dispatchEvent(new page.dom.window.Event("focus"));
    await settle(10);
    assert.equal(loads(), before + 1);
    page.app.show("library");
    await settle(10);
    assert.equal(loads(), before + 2);
});

test("the Plutonium watch looks every 3 s while waiting, and a sign-in reloads and ends it", async () => {
    const waiting = status({
        plutonium: { ...PLUTONIUM_OK, signed_in: false },
        actions: [{ ...PLAY, primary: false, can: false }, action("recheck", "Waiting for your sign-in", { primary: true })],
    });
    const answers = startAnswers({ library_list: [ENTRY_INSTALLED] });
    let online = waiting;
    let offline = waiting;
    answers.status = ({ online: on }) => (on ? online : offline);
    await open(answers);
    const looks = () => page.bridge.called("status").filter((a) => a.online === false).length;
    const loads = () => page.bridge.called("library_list").length;
    await page.clock.tick(2999);
    assert.equal(looks(), 0);
    await page.clock.tick(1);
    assert.equal(looks(), 1);
    // No look while Home isn't shown, nor while a job runs.
    page.app.show("about");
    await page.clock.tick(3000);
    assert.equal(looks(), 1);
    page.app.show("library");
    let finish;
    page.app.job(null, () => new Promise((resolve) => (finish = resolve)));
    await page.clock.tick(3000);
    assert.equal(looks(), 1);
    finish();
    await settle(10);
    const before = loads();
    // The player signs in: the next look sees it and loads again; the watch ends.
    online = status();
    offline = status();
    await page.clock.tick(3000);
    assert.equal(looks(), 2);
    assert.equal(loads(), before + 1);
    await page.clock.tick(9000);
    assert.equal(looks(), 2);
    assert.equal(page.clock.pending(), 0);
});

test("New since: the versions between, their notes, the earlier ones counted", async () => {
    const row = (version, more = {}) => ({ version, pulled: false, summary: `Grelmoor ${version}: fixes for ${version}`, ...more });
    const notes = (version, more = {}) => ({ version, notes_state: "ok", notes: { summary: "", added: [], fixed: [], changed: [], known_issues: [], ...more } });
    const log = { summary: "Newest.", added: [], fixed: [], changed: [], known_issues: [] };
    const cases = [
        {
            name: "one pulled row skipped, no earlier link",
            rows: [row("1.5.0"), row("1.4.1", { pulled: true }), row("1.4.0"), row("1.3.0"), row("1.2.0")],
            versions: ["1.5.0", "1.4.0", "1.3.0"], older: null,
        },
        {
            name: "five skipped: the newest three and two earlier",
            rows: [row("1.5.0"), row("1.4.2"), row("1.4.1"), row("1.4.0"), row("1.3.0"), row("1.2.0")],
            versions: ["1.5.0", "1.4.2", "1.4.1"], older: "and 2 earlier versions: see What's new",
        },
        {
            name: "four skipped: one earlier",
            rows: [row("1.5.0"), row("1.4.1"), row("1.4.0"), row("1.3.0"), row("1.2.0")],
            versions: ["1.5.0", "1.4.1", "1.4.0"], older: "and 1 earlier version: see What's new",
        },
    ];
    let i = 0;
    for (const c of cases) {
        // Each case a new pair of versions, so the page-wide record starts fresh.
        const installed = "1.2.0";
        const latest = "1.5.0";
        const version = `${installed}-${i++}`;
        const rows = c.rows.map((r) => (r.version === installed ? { ...r, version } : r));
        const answers = startAnswers({
            library_list: [ENTRY_INSTALLED],
            status: status({ installed: version, latest, update_available: true, latest_changelog: log }),
            releases: { releases: rows },
            release_notes: ({ version: v }) =>
                v === "1.5.0" ? notes(v, { fixed: ["f1", "f2", "f3", "f4"], known_issues: ["k1"] }) : notes(v, { known_issues: ["old issue"] }),
        });
        await open(answers);
        const card = $("lib-changes");
        assert.equal(card.classList.contains("since"), true, c.name);
        assert.equal(card.querySelector(".card-title").textContent, `New since ${version}`, c.name);
        assert.equal($("lib-changes-summary").hidden, true, c.name);
        assert.deepEqual([...card.querySelectorAll(".mod-new-v b")].map((b) => b.textContent), c.versions, c.name);
        assert.equal(card.querySelector(".mod-new-v span").textContent, "Fixes for 1.5.0", c.name);
        assert.equal(card.querySelectorAll("details.mod-known").length, 1, c.name);
        assert.equal(card.querySelector(".mod-more").textContent, "and 1 more on What's new", c.name);
        assert.equal($("lib-older") ? $("lib-older").textContent : null, c.older, c.name);
        assert.equal(page.bridge.called("release_notes").length, 3, c.name);
    }
    $("lib-older").click();
    assert.equal(page.document.querySelector(".panel.active").id, "tab-releases");
});

test("New since fails: the card keeps New in, and tries again after 60 s", async (t) => {
    let now = 5_000_000;
    t.mock.method(Date, "now", () => now);
    const log = { summary: "Newest.", added: [], fixed: [], changed: [], known_issues: [] };
    const answers = startAnswers({
        library_list: [ENTRY_INSTALLED],
        status: status({ installed: "0.9.0", latest: "1.5.0", update_available: true, latest_changelog: log }),
        releases: { releases: [{ version: "1.5.0" }, { version: "1.4.0", pulled: true }, { version: "0.8.0" }] },
        release_notes: { notes_state: "missing" },
    });
    await open(answers);
    assert.equal($("lib-changes").querySelector(".card-title").textContent, "New in 1.5.0");
    assert.equal(page.bridge.called("releases").length, 1);
    await reload();
    assert.equal(page.bridge.called("releases").length, 1);
    now += 60_001;
    page.bridge.answers.releases = {
        releases: [{ version: "1.5.0", pulled: true }, { version: "1.4.0", pulled: true }, { version: "0.9.0" }],
    };
    // The next drawing of the hero (an answer that differs) tries again.
    page.bridge.answers.status = status({ installed: "0.9.0", latest: "1.5.0", update_available: true, latest_changelog: log, note: "x" });
    await reload();
    await settle(10);
    assert.equal(page.bridge.called("releases").length, 2);
    // Every version in between is pulled: still New in.
    assert.equal($("lib-changes").querySelector(".card-title").textContent, "New in 1.5.0");
    // A developer copy never asks.
    page.bridge.answers.status = status({ installed: "0.7.0", latest: "1.5.0", update_available: true, developer_copy: true, latest_changelog: log });
    await reload();
    assert.equal(page.bridge.called("releases").length, 2);
});

test("short cuts the name and version and raises the first letter", () => {
    const cases = [
        ["Grelmoor 1.5.0: buses run again", "Buses run again"],
        ["buses run again", "Buses run again"],
        ["Grelmoor 1.4.0: other version", "Grelmoor 1.4.0: other version"],
        ["", ""],
        [null, ""],
    ];
    for (const [summary, want] of cases) assert.equal(short(summary, "Grelmoor", "1.5.0"), want, String(summary));
});

test.after(() => {
    if (page) page.close();
    mock.restoreAll();
});
