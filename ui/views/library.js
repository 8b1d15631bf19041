// Home: the library of mods and the selected mod's card, with its actions, their progress and
// results, the setup card, the changelog card, and the reloads that keep it current.
import { ART, el as h, gb, hostOf, isWorking, links, markWorking } from "./common.js";
import { knownIssues, news, noteLists, waiting, waitsOnPlutonium, watch } from "./home_public.js";

const KIND = { release: "Black Ops II Zombies mod" };
const MODE_NAMES = { online: "Online" };
const UPKEEP = ["check", "remove", "open_folder"];
const DOING = {
    install: "Installing",
    update: "Updating",
    check: "Checking files",
    remove: "Removing",
    play: "Starting",
};
const LOOK_MS = 3000;
// The progress text's line height, the space between the bar and what is under it, and the
// space between the text and the wait's buttons, in px; and the height of those buttons' row
// when it can't be measured (the view is not shown).
const DETAIL_LINE = 18;
const UNDER_BAR = 8;
const UNDER_TEXT = 8;
const WAIT_ROW = 34;
// The least space kept between what shows under the bar and the card's inner bottom edge, in px.
const CARD_EDGE = 12;
// The bar's words: their tight size and the least they are drawn at, in px.
const BAR_TIGHT = 20;
const BAR_LEAST = 15;
// A line's worth of nothing, so that a stand-in is as tall as the text it stands for.
const SPACE = "\u00a0";

const NOTHING_INSTALLED = "Nothing installed yet.";
const NO_ACTIONS = "The part of the app that made this hasn't said yet what can be done with it here.";
const CANT_PLAY = "It can't be played now.";
const DONE = "Done.";
const REMOVED = "Removed.";
const ONCE_FOUND = "Once Plutonium is found";

const STYLE = `
/* --band: the height of the art band above a stacked card. */
.lib { --band: 230px; display: grid; grid-template-columns: 236px minmax(0, 1fr);
    gap: var(--s5); max-width: 1240px; align-items: start; }
.lib.solo { grid-template-columns: minmax(0, 1fr); }
.lib.solo .lib-list { display: none; }
.lib-list { display: flex; flex-direction: column; gap: var(--s2); position: sticky; top: 0; }
.lib-head { font-family: var(--display); font-weight: 600; font-size: var(--t-xs);
    letter-spacing: 0.14em; text-transform: uppercase; color: var(--text-3); }
.lib-cards { display: flex; flex-direction: column; gap: var(--s2); }
.lib-card { display: block; width: 100%; text-align: left; padding: 0; overflow: hidden;
    background: var(--bg-1); border: 1px solid var(--edge); border-radius: var(--r-l);
    cursor: pointer; color: inherit; }
.lib-card:hover { border-color: var(--edge-2); }
.lib-card.active { border-color: var(--accent); }
.lib-thumb { height: 74px; background: var(--thumb) center / cover no-repeat,
    radial-gradient(circle at 0% 100%, #3a120a, var(--bg-2) 55%, var(--bg-1)); }
.lib-card-name { font-family: var(--display); font-weight: 700; font-size: var(--t-l);
    padding: 8px 12px 0; }
.lib-card-sub { font-size: var(--t-s); color: var(--text-3); padding: 0 12px 10px; }
.lib-tag { display: inline-block; margin: 0 12px 10px; padding: 2px 8px; border-radius: 99px;
    font-family: var(--display); font-weight: 600; font-size: 11px; text-transform: uppercase;
    color: var(--accent); background: var(--bg-3); }
.lib-pane { min-width: 0; }
.mod-hero { position: relative; min-height: 440px; display: flex; flex-direction: column;
    justify-content: flex-end; border-radius: var(--r-xl); border: 1px solid var(--edge);
    overflow: visible; isolation: isolate; }
.mod-art { position: absolute; inset: 0; z-index: -1; border-radius: inherit;
    background:
        linear-gradient(90deg, var(--bg) 0%, rgb(12 8 7 / 0.94) 26%, rgb(12 8 7 / 0.55) 46%,
            rgb(12 8 7 / 0) 66%),
        linear-gradient(0deg, rgb(12 8 7 / 0.9), rgb(12 8 7 / 0) 38%),
        radial-gradient(circle at 0% 110%, rgb(122 19 11 / 0.5), transparent 60%),
        var(--art) right center / cover no-repeat; }
.mod-hero.no-art { min-height: 0; }
.mod-hero.no-art .mod-art { background: radial-gradient(circle at 100% 0%, #2a120a, var(--bg) 60%); }
.mod-body { padding: var(--s6); max-width: min(600px, 52%); }
.mod-body h1 { font-family: var(--display); font-weight: 700; font-size: var(--t-hero);
    line-height: 0.95; text-transform: uppercase; max-width: 6.2em; text-wrap: balance; margin: 4px 0 8px; }
.lib:not(.solo) .mod-body h1 { font-size: 52px; }
.mod-line { display: flex; flex-wrap: wrap; align-items: center; gap: 10px; font-size: var(--t-b);
    color: var(--text-2); min-height: 24px; }
.mod-badge { font-family: var(--display); font-weight: 600; font-size: var(--t-xs);
    text-transform: uppercase; padding: 2px 9px; border-radius: 99px; color: var(--text-2);
    background: var(--bg-3); }
.mod-badge.update { color: var(--accent); background: rgb(255 177 92 / 0.14); }
.mod-badge.warn { color: var(--warn); background: rgb(242 184 75 / 0.14); }
.mod-badge.bad { color: var(--bad); background: rgb(255 122 102 / 0.14); }
.mod-go { position: relative; display: flex; flex-wrap: wrap; gap: var(--s3); margin-top: var(--s4);
    align-items: flex-start; }
.mod-main { min-width: 260px; display: flex; flex-direction: column; gap: 8px; }
.mod-main:empty { display: none; }
.mod-main .btn-big { min-width: 260px; white-space: nowrap; }
.mod-starts { font-size: var(--t-s); max-width: 46ch; color: var(--text-2); }
.mod-starts::before { content: ""; display: inline-block; margin-right: 6px; border-style: solid;
    border-width: 4px 0 4px 6px; border-color: transparent transparent transparent var(--action); }
.mod-quiet { position: relative; display: flex; flex-wrap: wrap; gap: 2px; margin-top: 12px; }
.mod-quiet .btn { padding: 7px 10px; }
.mod-more-btn::after { content: ""; width: 6px; height: 6px; margin-left: 2px;
    border-right: 1.5px solid currentColor; border-bottom: 1.5px solid currentColor;
    transform: translateY(-2px) rotate(45deg); }
.mod-menu { position: absolute; top: calc(100% + 4px); left: 0; z-index: 5; min-width: 230px;
    max-width: 320px; background: var(--bg-1); border: 1px solid var(--edge-2);
    border-radius: var(--r-m); padding: 6px; box-shadow: 0 18px 50px rgb(0 0 0 / 0.55);
    display: flex; flex-direction: column; }
.mod-menu.up { top: auto; bottom: calc(100% + 4px); }
.mod-menu .btn { justify-content: flex-start; width: 100%; text-align: left; }
.mod-menu .sep { height: 1px; background: var(--edge); margin: 4px 0; }
.mod-menu .why { font-size: var(--t-xs); color: var(--text-3); padding: 0 10px 6px; }
.mod-working { position: relative; min-width: 260px; min-height: 58px; border-radius: var(--r-l);
    background: var(--bg-3); border: 1px solid var(--edge-2); overflow: hidden; display: flex;
    align-items: center; justify-content: center; padding: 0 16px; font-family: var(--display);
    font-weight: 700; font-size: var(--t-xl); text-transform: uppercase; }
/* A running action's bar takes the primary button's box; words that don't fit it at full size
   are drawn smaller. */
.mod-main.working { flex: none; }
.mod-working.tight { font-size: 20px; padding: 0 12px; }
.mod-working span { position: relative; white-space: nowrap; overflow: hidden; text-overflow: ellipsis;
    font-variant-numeric: tabular-nums; }
.mod-working i { position: absolute; left: 0; top: 0; bottom: 0; width: var(--p, 0%);
    transition: width 0.3s;
    background: linear-gradient(90deg, rgb(122 19 11 / 0.9), rgb(255 106 51 / 0.85)); }
.mod-working.indeterminate i { width: 34%; animation: slide 1.4s ease-in-out infinite; }
/* Under the bar, the progress text, and under the text the buttons of a wait, in a row that keeps
   to the primary column. Laid over the card's room below the bar (what lies there is empty or
   held unseen while an action runs), at the width of the card's text, so the card keeps its size
   while the texts fit that room; a text that needs more is shown whole, and the card grows at its
   foot by what it lacks (fitWait). */
.mod-wait { display: flex; flex-direction: column; align-items: flex-start; gap: var(--s2); }
.mod-wait.over { position: absolute; left: 0; right: 0; z-index: 1; }
.mod-detail { align-self: stretch; min-width: 0; font-size: var(--t-s); line-height: 18px;
    color: var(--text-2); }
.mod-wait-acts { display: flex; flex-wrap: wrap; gap: 8px; max-width: 100%; }
.mod-wait .btn { white-space: nowrap; }
.mod-skel, .mod-skel-btn, .mod-skel-text i::before {
    background: linear-gradient(90deg, var(--bg-2), var(--bg-3), var(--bg-2)) 0 0 / 200% 100%;
    animation: lib-shimmer 1.4s linear infinite; }
.mod-main .mod-skel { width: 260px; min-width: 0; border: 1px solid transparent; box-shadow: none; }
.mod-skel-btn { width: 64px; border-color: transparent; cursor: default; }
.mod-skel-btn.wide { width: 96px; }
.mod-skel-text { width: 46ch; max-width: 100%; font-size: var(--t-s); }
.mod-skel-text.note { width: 62ch; font-size: var(--t-m); margin: 1em 0; }
.mod-skel-text i { display: block; position: relative; }
.mod-skel-text i::before { content: ""; position: absolute; inset: 25% 0; border-radius: 4px; }
.mod-skel-text i:last-child::before { right: 40%; }
@keyframes lib-shimmer { from { background-position: 100% 0; } to { background-position: -100% 0; } }
.mod-body { overflow-wrap: anywhere; }
.mod-hint { font-size: var(--t-s); max-width: 52ch; min-height: 1.4em; color: var(--text-2); margin-top: 8px; }
.mod-why { font-size: var(--t-s); color: var(--text-3); }
.mod-alert { background: rgb(255 122 102 / 0.1); border: 1px solid rgb(255 122 102 / 0.35);
    color: #ffd2c8; border-radius: var(--r-m); padding: 10px 12px; max-width: 62ch; }
.mod-note { font-size: var(--t-m); max-width: 62ch; color: var(--text-2); }
.mod-note.held, .mod-body .result.held { visibility: hidden; }
.mod-below { display: grid; grid-template-columns: 1.5fr minmax(260px, 1fr); gap: var(--s4);
    margin-top: var(--s4); }
.mod-below .card { padding: 20px 22px; }
.mod-new-sum { font-size: var(--t-b); color: var(--text); margin: 0 0 8px; }
.mod-new-h { font-family: var(--display); font-weight: 600; font-size: var(--t-xs);
    letter-spacing: 0.12em; text-transform: uppercase; color: var(--accent); margin-top: 10px; }
.mod-new ul { margin: 4px 0; padding-left: 18px; font-size: var(--t-m); color: var(--text-2); }
.mod-more, .mod-known { font-size: var(--t-s); color: var(--text-3); }
.mod-links { margin-top: 12px; }
.setup { list-style: none; margin: 0; padding: 0; display: flex; flex-direction: column; gap: 10px; }
.setup li { display: grid; grid-template-columns: 22px 1fr; gap: 10px; align-items: start; }
.setup .dot { width: 22px; height: 22px; border-radius: 50%; display: grid; place-items: center;
    font-size: 12px; font-weight: 700; }
.setup .yes .dot, .setup li.yes .dot { color: var(--good); background: #1a2716; }
.setup li.no .dot { color: var(--warn); background: rgb(242 184 75 / 0.16); }
.setup li.now .dot { color: var(--accent); background: rgb(255 177 92 / 0.18); }
.setup li.now .k { color: var(--accent); }
.setup li.next .dot { color: var(--text-3); background: var(--bg-3); }
.setup .k { font-weight: 600; }
.setup .v { font-size: var(--t-s); color: var(--text-2); }
details.lib-exact { margin-top: var(--s4); font-size: var(--t-s); color: var(--text-3); }
details.lib-exact code { color: var(--text-2); overflow-wrap: anywhere; }
@container views (max-width: 1100px) {
    .lib:not(.solo) .mod-hero { min-height: 0; }
    .lib:not(.solo) .mod-art { bottom: auto; height: var(--band);
        background: linear-gradient(0deg, var(--bg), rgb(12 8 7 / 0) 60%),
            linear-gradient(90deg, rgb(12 8 7 / 0.6), rgb(12 8 7 / 0) 30%),
            var(--art) 70% 42% / cover no-repeat; }
    .lib:not(.solo) .mod-body { max-width: none; margin-top: calc(var(--band) - 64px);
        padding: 0 var(--s5) var(--s5); }
    .lib:not(.solo) .mod-hero.no-art .mod-art { height: auto; bottom: 0; }
    .lib:not(.solo) .mod-hero.no-art .mod-body { margin-top: 0; padding-top: var(--s5); }
}
@container views (max-width: 820px) {
    .mod-hero { min-height: 0; }
    .mod-art { bottom: auto; height: var(--band);
        background: linear-gradient(0deg, var(--bg), rgb(12 8 7 / 0) 60%),
            linear-gradient(90deg, rgb(12 8 7 / 0.6), rgb(12 8 7 / 0) 30%),
            var(--art) 70% 42% / cover no-repeat; }
    .mod-body { max-width: none; margin-top: calc(var(--band) - 64px); padding: 0 var(--s5) var(--s5); }
    .mod-hero.no-art .mod-art { height: auto; bottom: 0; }
    .mod-hero.no-art .mod-body { margin-top: 0; padding-top: var(--s5); }
    .lib.solo .mod-body h1 { font-size: 48px; }
}
@container views (max-width: 900px) {
    .lib { grid-template-columns: minmax(0, 1fr); }
    .lib-list { position: static; }
    .lib-cards { flex-direction: row; overflow-x: auto; }
    .lib-card { min-width: 200px; max-width: 240px; }
    .mod-below { grid-template-columns: minmax(0, 1fr); }
}
/* A long primary label stays on one line: smaller and tighter where the card's text has no room
   for it at full size (fitPrimary). */
.mod-main .btn-big.tight { font-size: 20px; letter-spacing: 0.03em; padding-left: 24px; padding-right: 24px; }
/* In a short window the art band and the library's pictures give up height, so that the first
   screen holds the mod's name, its state line and the whole primary button. */
@media (max-height: 700px) {
    .lib { --band: 160px; }
    @container views (max-width: 900px) {
        .lib-thumb { height: 48px; }
    }
}
`;

// The words of a count of files.
const files = (n) => `${n} file${n === 1 ? "" : "s"}`;

export const view = {
    id: "library",
    title: "Library",
    modes: ["online", "lan"],
    where: "any",
    mount,
};

function mount(panel, app) {
    const site = links().plutonium;
    // What is known before the first load: the page's current mod, drawn at once.
    let entries = app.mod() ? [app.mod()] : [];
    const statuses = {};
    const plutoniumSeen = new Map();
    let selected = app.mod() ? app.mod().id : null;
    let asking = 0;
    let working = null;
    let menuOpen = false;
    let saidCopy = false;
    let refusal = false;
    // An open_plutonium call is out: its buttons show it working until the answer comes.
    let opening = false;
    let hadFocus = false;
    // The state of the card that the result shown answered: the selected entry's first status
    // read by a load started after the result came (null until then), and that load's number.
    let answered = { after: 0, state: null };
    let fitting = null;
    let here = true;
    let lastLook = Date.now();

    if (!document.getElementById("lib-style")) {
        document.head.append(h("style", { id: "lib-style" }, STYLE));
    }
    panel.append(
        h(
            "div",
            { class: "lib", id: "lib" },
            h(
                "div",
                { class: "lib-list" },
                h("div", { class: "lib-head", text: "Installed" }),
                h("div", { class: "lib-cards", id: "lib-installed" }),
                h("div", { class: "lib-head", id: "lib-more-head", text: "More mods" }),
                h("div", { class: "lib-cards", id: "lib-more" }),
            ),
            h(
                "div",
                { class: "lib-pane" },
                h(
                    "section",
                    { class: "mod-hero", id: "lib-panel" },
                    h("div", { class: "mod-art", id: "lib-art" }),
                    h(
                        "div",
                        { class: "mod-body" },
                        h("div", { class: "hero-kicker", id: "lib-kicker" }),
                        h("h1", { id: "lib-name", text: "…" }),
                        h(
                            "div",
                            { class: "mod-line" },
                            h("span", { id: "lib-state" }),
                            h("span", { class: "mod-badge", id: "lib-badge", hidden: true }),
                        ),
                        h(
                            "div",
                            { class: "mod-go" },
                            h("div", { class: "mod-main", id: "lib-main" }),
                            h("div", { class: "mod-quiet", id: "lib-quiet" }),
                        ),
                        h("div", { class: "mod-hint", id: "lib-hint", "aria-live": "polite" }),
                        h("div", { class: "mod-why", id: "lib-why" }),
                        h("p", { class: "mod-note", id: "lib-note", hidden: true }),
                        h("div", { class: "result", id: "lib-result", hidden: true }),
                    ),
                ),
                h(
                    "div",
                    { class: "mod-below", id: "lib-below" },
                    h(
                        "section",
                        { class: "card mod-new", id: "lib-changes", hidden: true },
                        h("div", { class: "card-title" }, "New in ", h("span", { id: "lib-changes-v" })),
                        h("p", { class: "mod-new-sum", id: "lib-changes-summary" }),
                        h("div", { id: "lib-changes-lists" }),
                        h(
                            "div",
                            { class: "mod-links" },
                            h("button", {
                                type: "button",
                                class: "link",
                                id: "lib-all",
                                hidden: true,
                                text: "Every version and what it fixed →",
                                onclick: () => app.show("releases"),
                            }),
                        ),
                    ),
                    h(
                        "section",
                        { class: "card", id: "lib-setup", hidden: true },
                        h("div", { class: "card-title", text: "Your setup" }),
                        h("ul", { class: "setup", id: "lib-setup-list" }),
                        h(
                            "div",
                            { class: "mod-links" },
                            h("button", {
                                type: "button",
                                class: "link",
                                id: "lib-doctor",
                                text: "Something not right? Check your whole setup →",
                                onclick: openSetupCheck,
                            }),
                        ),
                    ),
                ),
                h("div", { id: "lib-exact" }),
            ),
        ),
    );
    const $ = (id) => panel.querySelector(`#${id}`);

    function openSetupCheck() {
        app.show("doctor");
        app.emit("doctor:run", false);
    }

    const failedStatus = (s) => Boolean(s && s.error);
    const entryOf = (id) => entries.find((e) => e.id === id);
    function versionOf(entry) {
        const s = statuses[entry.id];
        return (s && !failedStatus(s) && s.installed) || entry.installed || null;
    }

    // The result area: a kind ("ok", "error" or ""), a message, a list and an extra element.
    function result(kind, message, list = [], extra = null) {
        saidCopy = false;
        refusal = false;
        answered = { after: asking, state: null };
        const box = $("lib-result");
        box.className = kind ? `result ${kind}` : "result";
        box.textContent = message || "";
        const items = (Array.isArray(list) ? list : []).filter((t) => t);
        if (items.length) box.append(h("ul", {}, items.map((t) => h("li", {}, t))));
        if (extra) box.append(extra);
        box.hidden = !message;
    }

    // Clears the result area for an action that starts: a result that shows keeps its place,
    // unseen, until the action's own result replaces it, so the card doesn't shrink under the bar.
    function holdResult() {
        saidCopy = false;
        refusal = false;
        const box = $("lib-result");
        if (!box.hidden) box.classList.add("held");
    }

    function failed(error) {
        if (error && error.code === "deep_in_online") {
            result(
                "error",
                error.message,
                [],
                h(
                    "div",
                    { class: "result-more" },
                    error.fix ? h("div", { text: error.fix }) : null,
                    h("button", {
                        type: "button",
                        class: "btn btn-small",
                        text: "Open Your setup",
                        onclick: openSetupCheck,
                    }),
                ),
            );
        } else {
            const message = error && error.message != null ? error.message : String(error);
            result("error", message, error && error.fix ? [error.fix] : []);
        }
        refusal = Boolean(error && error.refused);
    }

    async function load() {
        const mine = ++asking;
        let list = [];
        try {
            const answer = await app.call("library_list");
            list = Array.isArray(answer) ? answer : [];
        } catch (error) {
            list = [];
            result("error", error.message);
        }
        if (mine !== asking) return;
        const differs = JSON.stringify(list) !== JSON.stringify(entries);
        entries = list;
        if (!entryOf(selected) && entries.length) select(entries[0].id);
        if (differs) redraw();
        await Promise.all(
            entries.map(async (entry) => {
                let status;
                try {
                    status = await app.call("status", { online: true, modId: entry.id });
                } catch (error) {
                    status = { error: error.message };
                }
                if (mine !== asking) return;
                const same = JSON.stringify(status) === JSON.stringify(statuses[entry.id]);
                statuses[entry.id] = status;
                learned(entry.id, status);
                if (entry.id === selected) keepResult(mine, status);
                if (!same) redraw();
            }),
        );
    }

    // What was last read of Plutonium for an entry: whether it is there and set up, and where it
    // is (the mod's folder lies in it, and the folder it was last seen in when it is gone). Once
    // that changes, the other views hear of it as "plutonium".
    function learned(id, status) {
        if (!status || failedStatus(status) || !status.plutonium) return;
        const now = JSON.stringify([status.plutonium, status.mod_folder || "", status.plutonium_was || ""]);
        const before = plutoniumSeen.get(id);
        plutoniumSeen.set(id, now);
        if (before !== undefined && before !== now) app.changed("plutonium", { mod: id });
    }

    // A result belongs to the state it answered: it goes when the card is read into another one.
    // The clipboard message has its own rule: it stays while Plutonium is still to be opened.
    function keepResult(load, status) {
        const box = $("lib-result");
        if (box.hidden || box.classList.contains("held")) return;
        if (saidCopy) {
            if (!offers(status, "open_plutonium")) result("", "");
            return;
        }
        if (load <= answered.after) return;
        const state = JSON.stringify(status);
        if (answered.state === null) answered.state = state;
        else if (answered.state !== state) result("", "");
    }

    const offers = (status, id) =>
        Boolean(status && Array.isArray(status.actions) && status.actions.some((a) => a && a.id === id));

    function select(id) {
        selected = id;
        menuOpen = false;
        const entry = entryOf(id);
        const current = app.mod();
        if (entry && (!current || current.id !== id)) app.setMod(entry);
        result("", "");
        redraw();
    }

    function redraw() {
        drawList();
        drawPanel();
    }

    function shelfOf(entry) {
        const s = statuses[entry.id];
        if (s && !failedStatus(s) && typeof s.shelf === "string" && s.shelf) return s.shelf;
        if (typeof entry.shelf === "string" && entry.shelf) return entry.shelf;
        return null;
    }

    function drawList() {
        const installed = $("lib-installed");
        const more = $("lib-more");
        const moreHead = $("lib-more-head");
        installed.textContent = "";
        more.textContent = "";
        for (const old of panel.querySelectorAll(".lib-shelf")) old.remove();
        const shelves = new Map();
        for (const entry of entries) {
            const shelf = shelfOf(entry);
            if (shelf) {
                if (!shelves.has(shelf)) {
                    const cards = h("div", { class: "lib-cards lib-shelf" });
                    moreHead.before(h("div", { class: "lib-head lib-shelf", text: shelf }), cards);
                    shelves.set(shelf, cards);
                }
                shelves.get(shelf).append(card(entry));
            } else if (versionOf(entry)) installed.append(card(entry));
            else more.append(card(entry));
        }
        if (!installed.children.length) {
            installed.append(h("div", { class: "muted lib-empty", text: NOTHING_INSTALLED }));
        }
        more.hidden = !more.children.length;
        moreHead.hidden = more.hidden;
        $("lib").classList.toggle("solo", entries.length <= 1);
    }

    function card(entry) {
        const s = statuses[entry.id];
        const ok = s && !failedStatus(s);
        const art = ART[entry.id];
        const version = versionOf(entry);
        let sub;
        if (entry.kind === "stack") sub = entry.summary || "";
        else if (version) sub = `Version ${version}`;
        else if (ok && s.latest) sub = `Not installed · ${s.latest} available`;
        else sub = "Not installed";
        return h(
            "button",
            {
                type: "button",
                class: entry.id === selected ? "lib-card active" : "lib-card",
                onclick: () => select(entry.id),
            },
            art ? h("div", { class: "lib-thumb", style: `--thumb: url("${art.card}")` }) : null,
            h("div", { class: "lib-card-name", text: entry.name }),
            h("div", { class: "lib-card-sub", text: sub }),
            ok && s.update_available && !s.developer_copy
                ? h("span", { class: "lib-tag", text: "Update ready" })
                : null,
        );
    }

    function badge(status) {
        if (!status) return null;
        if (failedStatus(status)) return ["Problem", "bad"];
        const p = status.plutonium || {};
        if (p.installed && p.signed_in && p.bo2_folder_set && !p.bo2_folder_ok && status.installed) {
            return ["Needs a fix", "warn"];
        }
        if (!p.installed && status.plutonium_was) return ["Needs a fix", "warn"];
        if (status.developer_copy) return ["Developer copy", ""];
        if (status.update_available) return ["Update ready", "update"];
        if (status.game_running) return ["Running", ""];
        return null;
    }

    function drawPanel() {
        const entry = entryOf(selected);
        if (!entry) return;
        const status = statuses[entry.id];
        const ok = status && !failedStatus(status);
        const art = ART[entry.id];
        $("lib-panel").classList.toggle("no-art", !art);
        $("lib-art").style.setProperty("--art", art ? `url("${art.hero}")` : "none");
        $("lib-kicker").textContent = (art && art.kicker) || KIND[entry.kind] || "Mod";
        $("lib-name").textContent = entry.name;
        let line = "";
        if (status && status.state_line) line = status.state_line;
        else if (!status) line = "Checking…";
        else if (entry.kind === "stack" && ok) line = entry.summary || "";
        $("lib-state").textContent = line;
        $("lib-hint").textContent = "";
        const b = badge(status);
        const badgeBox = $("lib-badge");
        badgeBox.textContent = b ? b[0] : "";
        badgeBox.className = b && b[1] ? `mod-badge ${b[1]}` : "mod-badge";
        badgeBox.hidden = !b;

        // While an action of the drawn entry runs, its column stays and its progress is drawn in
        // place (showProgress); else the column is drawn anew.
        const drawn = $("lib-main");
        const main =
            working && working.entry === entry.id && drawn.classList.contains("working")
                ? drawn
                : h("div", { class: "mod-main", id: "lib-main" });
        if (main !== drawn) drawn.replaceWith(main);
        if (!(working && working.entry === entry.id)) growCard(0);
        const quiet = $("lib-quiet");
        quiet.textContent = "";
        const why = $("lib-why");
        why.textContent = "";
        if (!status) {
            // The placeholder has the primary button's size; beside it, stand-ins where the
            // answer's lines most often go, so that the card stays where it is when the answer
            // comes: for an installed mod what Play starts and the More button, for one not
            // installed two more buttons and a note.
            main.append(h("div", { class: "btn-big mod-skel", "aria-label": "Checking" }, SPACE));
            const skelButton = (more = "") =>
                h("div", { class: `btn btn-small mod-skel-btn${more}`, "aria-hidden": "true" }, SPACE);
            if (versionOf(entry)) {
                main.append(skelText("", 1));
                quiet.append(skelButton());
            } else {
                quiet.append(skelButton(" wide"), skelButton());
                why.append(skelText(" note", 3));
            }
        } else if (!Array.isArray(status.actions)) {
            why.append(failedStatus(status) ? h("div", { class: "mod-alert", text: status.error }) : NO_ACTIONS);
        }
        let note = (ok && status.note) || "";
        if (status && Array.isArray(status.actions)) {
            const primary = placeActions(entry, status, main, quiet);
            if (primary && !primary.can && primary.why) note = note ? `${primary.why} ${note}` : primary.why;
        }
        watch(app, entry, status, () => here, load);
        const noteBox = $("lib-note");
        noteBox.textContent = note;
        noteBox.hidden = !note;
        // While an action runs the note keeps its place, unseen, so the card doesn't shrink.
        noteBox.classList.toggle("held", Boolean(working));

        const changes = drawChanges(entry, status);
        $("lib-all").hidden = !entry.releases_page;
        const setup = drawSetup(entry, status);
        $("lib-below").hidden = !changes && !setup;
        $("lib-doctor").hidden = entry.kind !== "release";
        drawExact(entry, status);
    }

    // Lines of text still to come.
    function skelText(more, lines) {
        const box = h("div", { class: `mod-skel-text${more}`, "aria-hidden": "true" });
        for (let i = 0; i < lines; i++) box.append(h("i", {}, SPACE));
        return box;
    }

    function actionButton(entry, action, classes, quietOne) {
        const button = h("button", {
            type: "button",
            class: classes,
            "data-off": action.can ? "" : "1",
            "data-action": action.id,
            disabled: app.busy() || !action.can,
            title: quietOne ? action.starts : null,
            text: action.label,
            onclick: (event) => {
                if (quietOne) {
                    // An item of the More menu hands the focus to More, the control that opened
                    // the menu, so that a dialog the item opens gives it back there.
                    const menu = event.currentTarget.closest(".mod-menu");
                    closeMenus();
                    const more = menu ? menu.parentElement.querySelector(".mod-more-btn") : null;
                    if (more) more.focus();
                }
                act(entry, action);
            },
        });
        if (opening && action.id === "open_plutonium") markWorking(button, true);
        if (quietOne && action.can && action.starts) {
            const show = () => ($("lib-hint").textContent = action.starts);
            const clear = () => ($("lib-hint").textContent = "");
            button.addEventListener("mouseenter", show);
            button.addEventListener("focus", show);
            button.addEventListener("mouseleave", clear);
            button.addEventListener("blur", clear);
        }
        return button;
    }

    function placeActions(entry, status, main, quiet) {
        const actions = status.actions.filter((a) => a && typeof a === "object");
        const primary = actions.find((a) => a.primary) || null;
        const waits = waitsOnPlutonium(status);
        if (working && working.entry === entry.id) {
            main.classList.add("working");
            const at = working.at;
            main.style.width = at ? `${at.column[0]}px` : "";
            main.style.height = at && overResult() ? `${at.column[1]}px` : "";
            showProgress(main);
            fitBar(main.querySelector(".mod-working"));
            fitWait(main);
        } else if (primary) {
            if (primary.id === "recheck" && waits) main.append(waiting(primary));
            else {
                const big = actionButton(entry, primary, "btn btn-fire btn-big", false);
                main.append(big);
                fitPrimary(big);
            }
            if (primary.can && primary.starts) main.append(h("div", { class: "mod-starts", text: primary.starts }));
        }
        const rest = actions.filter((a) => a !== primary && !(a.id === "recheck" && waits));
        const row = rest.filter((a) => a.can && !UPKEEP.includes(a.id)).slice(0, 2);
        const others = rest.filter((a) => !row.includes(a));
        const menuItems = [...others.filter((a) => a.id !== "remove"), ...others.filter((a) => a.id === "remove")];
        const quietClass = (a) => (a.id === "remove" ? "btn btn-quiet btn-small btn-danger" : "btn btn-quiet btn-small");
        for (const a of row) quiet.append(actionButton(entry, a, quietClass(a), true));
        if (menuItems.length) {
            const menu = h("div", { class: "mod-menu", role: "menu", hidden: !menuOpen });
            menuItems.forEach((a, i) => {
                if (a.id === "remove" && i > 0) menu.append(h("div", { class: "sep" }));
                const item = actionButton(entry, a, quietClass(a), true);
                item.setAttribute("role", "menuitem");
                menu.append(item);
                if (!a.can && a.why) menu.append(h("div", { class: "why", text: a.why }));
            });
            const more = h("button", {
                type: "button",
                class: "btn btn-quiet btn-small mod-more-btn",
                "aria-haspopup": "menu",
                "aria-expanded": menuOpen ? "true" : "false",
                disabled: app.busy(),
                text: "More",
                onclick: (event) => {
                    event.stopPropagation();
                    menuOpen = !menuOpen;
                    menu.hidden = !menuOpen;
                    more.setAttribute("aria-expanded", menuOpen ? "true" : "false");
                    fitMenu(menu);
                },
            });
            quiet.append(more, menu);
            if (menuOpen) setTimeout(() => fitMenu(menu), 0);
        }
        return primary;
    }

    // The primary label at full size when the card's text has room for it on one line, else
    // smaller and tighter ("tight"); looked at again whenever the card's width changes.
    function fitPrimary(big) {
        const body = big.closest(".mod-body");
        if (!body) return;
        const fit = () => {
            if (!big.isConnected) return;
            big.classList.remove("tight");
            const style = getComputedStyle(body);
            const room = body.clientWidth - parseFloat(style.paddingLeft || 0) - parseFloat(style.paddingRight || 0);
            if (room > 0 && big.offsetWidth > room) big.classList.add("tight");
        };
        fit();
        if (typeof ResizeObserver === "function") {
            if (fitting) fitting.disconnect();
            fitting = new ResizeObserver(fit);
            fitting.observe(body);
        }
    }

    function closeMenus() {
        menuOpen = false;
        for (const menu of panel.querySelectorAll(".mod-menu")) menu.hidden = true;
        for (const more of panel.querySelectorAll(".mod-more-btn")) more.setAttribute("aria-expanded", "false");
    }
    document.addEventListener("click", (event) => {
        if (event.target && event.target.closest && event.target.closest(".mod-menu")) return;
        closeMenus();
    });
    document.addEventListener("keydown", (event) => {
        if (event.key === "Escape") closeMenus();
    });

    // Where a running action shows on the card as it is now, at rest: the primary button's box
    // (the bar's), the primary column's (kept, so nothing beside it moves), and the room under
    // the bar that is empty while the action runs, down to near the card's inner edge (the rest
    // of the column, the hint, the note held unseen, the card's padding); none when the card has
    // no primary to measure.
    function placeOfWork() {
        const main = $("lib-main");
        const primary = main.querySelector(":scope > .btn-big, :scope > .mod-working");
        const box = primary ? primary.getBoundingClientRect() : null;
        if (!box || !box.width || !box.height) return null;
        $("lib-hint").textContent = "";
        const column = main.getBoundingClientRect();
        const go = main.parentElement.getBoundingClientRect();
        const quiet = $("lib-quiet");
        const row = quiet.children.length ? quiet.getBoundingClientRect() : null;
        const end = main.closest(".mod-body").getBoundingClientRect().bottom - CARD_EDGE;
        // Under the bar, and under the row of buttons when it wraps below the column or reaches
        // lower than the bar.
        const top = Math.max(box.bottom, row ? row.bottom : 0) + UNDER_BAR;
        return {
            width: box.width,
            height: box.height,
            column: [column.width, column.height],
            top: top - go.top,
            room: end - top,
        };
    }

    // Whether what shows under the running action's bar may lie over the room below it: not
    // while a result shows there (a failure to stop a wait, say), which it would cover; it then
    // takes its room in the card's flow.
    function overResult() {
        const box = $("lib-result");
        return box.hidden || box.classList.contains("held");
    }

    // The progress of the running action, in place of the primary button.
    function progress() {
        const p = working.p || {};
        const play = working.id === "play";
        const waits = p.stage === "wait";
        let pct = null;
        if (!play && !waits && p.total > 0) pct = Math.min(100, Math.round((100 * p.done) / p.total));
        const doing =
            p.doing || (play && p.done > 0 ? "Starting the game" : "") || working.doing || DOING[working.id] || "Working";
        const at = working.at;
        const over = at && overResult();
        const size = at ? `width: ${at.width}px; height: ${at.height}px` : "";
        const bar = h(
            "div",
            {
                class: pct === null ? "mod-working indeterminate" : "mod-working",
                style: [pct === null ? "" : `--p: ${pct}%`, size].filter(Boolean).join("; ") || null,
                role: "progressbar",
                "aria-label": doing,
                title: doing,
                "aria-valuenow": pct === null ? null : String(pct),
            },
            h("i"),
            h("span", { text: pct === null ? `${doing}…` : `${doing} · ${pct}%` }),
        );
        const text = p.text ? String(p.text) : "";
        const detail = h("div", { class: "mod-detail", text, title: text || null });
        const stop = () =>
            h("button", {
                type: "button",
                id: "lib-stop",
                class: "btn btn-quiet btn-small",
                disabled: working.stopping,
                text: "Stop waiting",
                onclick: (event) => stopWaiting(event.currentTarget),
            });
        let acts = null;
        if (play && working.stoppable && !(p.done > 0)) acts = h("div", { class: "mod-wait-stop" }, stop());
        else if (!play && working.stoppable && waits) {
            acts = h(
                "div",
                { class: "mod-wait-acts" },
                h("button", {
                    type: "button",
                    id: "lib-wait-get",
                    class: "btn btn-fire btn-small",
                    text: "Get Plutonium",
                    onclick: () => openPlutoniumSite(),
                }),
                stop(),
            );
        }
        // Over the room under the bar the buttons keep to the primary column's width; in the
        // card's flow they are in that column already.
        if (acts && over) acts.style.maxWidth = `${at.column[0]}px`;
        const under = h(
            "div",
            { class: over ? "mod-wait over" : "mod-wait", style: over ? `top: ${at.top}px` : null },
            detail,
            acts,
        );
        return [bar, under];
    }

    // Shows the running action's progress in the primary column: drawn the first time, then
    // changed in place, where the wait's buttons stay the elements they are while they are
    // shown. A press whose button is replaced before the mouse button is let go doesn't click,
    // and the wait's progress comes every few seconds.
    function showProgress(main) {
        const [bar, under] = progress();
        const oldBar = main.querySelector(":scope > .mod-working");
        const oldUnder = main.querySelector(":scope > .mod-wait");
        if (!oldBar || !oldUnder) {
            main.textContent = "";
            main.append(bar, under);
            return;
        }
        oldBar.replaceWith(bar);
        oldUnder.className = under.className;
        oldUnder.style.cssText = under.style.cssText;
        const [detail, acts] = [...under.children];
        const [oldDetail, oldActs] = [...oldUnder.children];
        oldDetail.replaceWith(detail);
        if (acts && oldActs && acts.className === oldActs.className) {
            oldActs.style.cssText = acts.style.cssText;
        } else {
            if (oldActs) oldActs.remove();
            if (acts) oldUnder.append(acts);
        }
    }

    // The progress text over the room under the bar is shown whole: where it and the wait's
    // buttons under it need more than that room, the card grows at its foot by what they lack.
    // One line of text and the buttons take the room whatever it is, as the card's edge has
    // CARD_EDGE to spare under it.
    function fitWait(main) {
        const at = working && working.at;
        const under = main.querySelector(".mod-wait.over");
        if (!at || !under) return growCard(0);
        const detail = under.querySelector(".mod-detail");
        const acts = detail.nextElementSibling;
        const row = acts ? acts.getBoundingClientRect().height || WAIT_ROW : 0;
        const buttons = acts ? UNDER_TEXT + row : 0;
        const text = detail.getBoundingClientRect().height || DETAIL_LINE;
        growCard(Math.ceil(text + buttons - Math.max(at.room, DETAIL_LINE + buttons)));
    }

    // Makes the card `extra` px taller at its foot (none for 0 or less), with everything above
    // where it was: the card's text gets that much more padding under it, and the card that much
    // more height (the card's text sits at its foot, under any height the card has to spare).
    function growCard(extra) {
        const card = $("lib-panel");
        const body = card.querySelector(".mod-body");
        card.style.minHeight = "";
        body.style.paddingBottom = "";
        if (!(extra > 0)) return;
        const height = card.getBoundingClientRect().height;
        const padding = parseFloat(getComputedStyle(body).paddingBottom) || 0;
        card.style.minHeight = `${height + extra}px`;
        body.style.paddingBottom = `${padding + extra}px`;
    }

    // The bar's words at full size when they fit its box, else smaller: first the tight size,
    // then as small as it takes, down to BAR_LEAST (and cut short only below that). The widths
    // are whole pixels and the words' width is not: words that seem to fill their box exactly
    // may still stand out by a fraction of a pixel, which cuts them short, so they count as
    // fitting only with a pixel to spare.
    function fitBar(bar) {
        const words = bar && bar.querySelector("span");
        const fits = () => words.scrollWidth < words.clientWidth;
        if (!words || !words.clientWidth || fits()) return;
        bar.classList.add("tight");
        if (fits()) return;
        const size = parseFloat(getComputedStyle(bar).fontSize) || BAR_TIGHT;
        const room = words.clientWidth - 1;
        bar.style.fontSize = `${Math.max(BAR_LEAST, Math.floor((size * room) / words.scrollWidth))}px`;
    }

    // Draws the card's Open Plutonium buttons working while the call is out, and as they were
    // once it has answered; the focus that the pressed button lost while it was off comes back.
    function showOpening(on) {
        opening = on;
        const buttons = () => [...panel.querySelectorAll('button[data-action="open_plutonium"]')];
        const focused = buttons().includes(document.activeElement);
        for (const button of buttons()) markWorking(button, on, app.busy() || button.dataset.off === "1");
        if (on) {
            hadFocus = focused;
            return;
        }
        const active = document.activeElement;
        const back = buttons().find((b) => !b.disabled);
        if (hadFocus && back && (!active || active === document.body || buttons().includes(active))) back.focus();
        hadFocus = false;
    }

    function openPlutoniumSite() {
        Promise.resolve(app.openLink(site)).catch(() => {});
    }

    async function stopWaiting(button) {
        if (!working) return;
        working.stopping = true;
        button.disabled = true;
        try {
            await app.call("stop_launch", { modId: working.entry });
        } catch (error) {
            failed(error);
            drawPanel();
        }
    }

    function installNotes(id, status, report) {
        const notes = [];
        const fetch = (report && report.fetch) || {};
        const summary = status && status.latest_changelog && status.latest_changelog.summary;
        if (id === "update" && summary) notes.push(`What's new: ${summary}`);
        if (fetch.downloaded_files > 0) {
            notes.push(
                `Downloaded ${files(fetch.downloaded_files)}, ${gb(fetch.downloaded_bytes)}, each checked against the release.`,
            );
        }
        if (fetch.copied_files > 0) notes.push(`Reused ${files(fetch.copied_files)} already on your PC.`);
        if (report.kept_files > 0 && report.previous) {
            notes.push(
                report.kept_files === 1
                    ? `${files(1)} was already right and stayed as it was.`
                    : `${files(report.kept_files)} were already right and stayed as they were.`,
            );
        }
        if (report.removed_extras > 0) {
            notes.push(
                report.removed_extras === 1
                    ? `Took out ${files(1)} that doesn't belong to this version.`
                    : `Took out ${files(report.removed_extras)} that don't belong to this version.`,
            );
        }
        if (Array.isArray(report.settings)) notes.push(...report.settings);
        return notes;
    }

    async function runJob(entry, action) {
        const id = action.id;
        const modId = entry.id;
        if (id === "play") {
            const r = (await app.call("launch", { modId })) || {};
            result(r.started ? "ok" : r.stopped ? "" : "error", r.message, r.settings);
            app.changed("game", { mod: modId });
        } else if (id === "install" || id === "update" || id === "check") {
            const r = (await app.call("install", { version: null, modId })) || {};
            result("ok", r.message || DONE, installNotes(id, statuses[modId], r));
            app.changed("mods", { mod: modId });
        } else if (id === "remove") {
            const r = (await app.call("remove", { modId })) || {};
            result("ok", r.message || REMOVED);
            app.changed("mods", { mod: modId });
        } else {
            result("error", `This app doesn't know the action "${action.label}" yet. Get the newest app.`);
        }
    }

    async function act(entry, action) {
        const id = action.id;
        if (id === "get_plutonium") return openPlutoniumSite();
        if (id === "open_plutonium") {
            if (opening) return;
            showOpening(true);
            try {
                const text = await app.call("open_plutonium");
                if (text) {
                    result("ok", String(text));
                    saidCopy = true;
                }
            } catch (error) {
                result("error", error.message);
            } finally {
                showOpening(false);
            }
            return;
        }
        if (id === "choose_plutonium_folder") return app.show("about");
        if (id === "open_folder" || id === "open_your_files") {
            try {
                await app.call(id, { modId: entry.id });
            } catch (error) {
                result("error", error.message);
            }
            return;
        }
        if (id === "recheck") {
            result("", "");
            return load();
        }
        if (id === "play" && entry.owner !== "core") {
            let fresh;
            try {
                fresh = await app.call("status", { online: true, modId: entry.id });
            } catch (error) {
                return failed(error);
            }
            const found = fresh && Array.isArray(fresh.actions) ? fresh.actions.find((a) => a && a.id === id) : null;
            if (!found || !found.can) {
                result("error", (found && found.why) || CANT_PLAY);
                return load();
            }
            action = found;
        }
        if (action.confirm) {
            const c = action.confirm;
            if (!(await app.ask(c.title, c.text, c.yes, "Cancel"))) return;
        }
        holdResult();
        working = {
            id,
            entry: entry.id,
            p: null,
            doing: action.doing || null,
            stoppable: Boolean(action.stoppable),
            at: placeOfWork(),
        };
        drawPanel();
        let ran = false;
        try {
            await app.job(
                (p) => {
                    if (!working) return;
                    working.p = p;
                    drawPanel();
                },
                async () => {
                    ran = true;
                    try {
                        await runJob(entry, action);
                    } catch (error) {
                        failed(error);
                    } finally {
                        working = null;
                        drawPanel();
                    }
                },
            );
        } finally {
            if (!ran) {
                working = null;
                result("", "");
                drawPanel();
            }
        }
    }

    // The changelog card; true when it shows.
    function drawChanges(entry, status) {
        const box = $("lib-changes");
        const log = status && !failedStatus(status) ? status.latest_changelog : null;
        box.hidden = !log;
        if (!log) return false;
        const title = box.querySelector(".card-title");
        const version = $("lib-changes-v");
        title.textContent = "";
        title.append("New in ", version);
        version.textContent = status.latest || "";
        const summary = $("lib-changes-summary");
        summary.textContent = log.summary || "";
        summary.hidden = false;
        const lists = $("lib-changes-lists");
        lists.textContent = "";
        noteLists(h, log, lists);
        const issues = Array.isArray(log.known_issues) ? log.known_issues : [];
        if (issues.length) lists.append(knownIssues(h, issues));
        news(app, box, entry, status, drawPanel, h);
        return true;
    }

    // The setup card as four steps; true when it shows.
    function drawSetup(entry, status) {
        const box = $("lib-setup");
        const p = status && !failedStatus(status) ? status.plutonium : null;
        box.hidden = !p;
        if (!p) return false;
        const version = versionOf(entry);
        const dev = Boolean(status.developer_copy);
        const up = Boolean(status.update_available) && !dev;
        const wrongFolder = Boolean(p.bo2_folder_set) && !p.bo2_folder_ok;
        const gone = !p.installed && Boolean(status.plutonium_was);
        const check = status.files_check || {};
        const counted = !dev && Boolean(version);
        const n =
            (Array.isArray(check.missing) ? check.missing.length : 0) +
            (Array.isArray(check.changed) ? check.changed.length : 0);
        const filesWrong = counted && (Boolean(check.unfinished) || n > 0);
        let filesText = "";
        if (filesWrong) {
            if (status.files_wrong) filesText = `${status.files_wrong.replace(/\.$/, "")}: ${up ? "Update" : "Repair"}`;
            else if (check.unfinished) filesText = "Putting it in place didn't finish: Repair";
            else filesText = n === 1 ? `${n} file is missing or changed: Repair` : `${n} files are missing or changed: Repair`;
        }
        let modText;
        if (filesWrong) modText = filesText;
        else if (version) modText = `Version ${version}${up && status.latest ? `, ${status.latest} is out` : ""}`;
        else if (gone) modText = ONCE_FOUND;
        else modText = "Install it here";
        const rows = [
            {
                key: "Plutonium",
                ok: Boolean(p.installed),
                value: p.installed ? "On this PC" : gone ? "Not in the folder it was in" : `Get it from ${hostOf(site)} (free)`,
                no: gone,
            },
            { key: entry.name, ok: Boolean(version) && !filesWrong, value: modText, no: filesWrong },
            {
                key: "Signed in",
                ok: Boolean(p.signed_in),
                value: p.signed_in ? "Your Plutonium account" : gone ? ONCE_FOUND : "Sign in to Plutonium",
                no: false,
            },
            {
                key: "Black Ops II",
                ok: Boolean(p.bo2_folder_ok),
                value: p.bo2_folder_ok
                    ? "Plutonium knows your game folder"
                    : gone
                      ? ONCE_FOUND
                      : wrongFolder
                        ? "Plutonium points at the wrong folder"
                        : "Show Plutonium your game folder",
                no: wrongFolder,
            },
        ];
        const open = rows.filter((r, i) => !r.ok && !(i === 1 && filesWrong));
        const current = open[0] || null;
        const list = $("lib-setup-list");
        list.textContent = "";
        rows.forEach((r, i) => {
            let kind;
            if (r.ok) kind = "yes";
            else if (r.no) kind = "no";
            else if (gone) kind = "next";
            else if (r === current) kind = "now";
            else kind = "next";
            const mark = kind === "yes" ? "✓" : kind === "no" ? "!" : gone ? "·" : String(i + 1);
            list.append(
                h(
                    "li",
                    { class: kind, "aria-current": r === current ? "step" : null },
                    h("span", { class: "dot", text: mark }),
                    h("div", {}, h("div", { class: "k", text: r.key }), h("div", { class: "v", text: r.value })),
                ),
            );
        });
        box.querySelector(".card-title").textContent = !gone && open.length ? "Getting set up" : "Your setup";
        return true;
    }

    function drawExact(entry, status) {
        const box = $("lib-exact");
        box.textContent = "";
        const rows = [];
        if (status && !failedStatus(status) && status.mod_folder) rows.push(["its folder", status.mod_folder]);
        if (entry.kind !== "release") {
            const modes = (Array.isArray(entry.modes) ? entry.modes : []).map((m) => MODE_NAMES[m] || m);
            rows.push(["plays in", modes.join(", ")]);
        }
        if (!rows.length) return;
        box.append(
            h(
                "details",
                { class: "lib-exact" },
                h("summary", { text: "Exact names and folders" }),
                rows.map(([k, v]) => h("div", {}, `${k}: `, h("code", { text: v }))),
            ),
        );
    }

    function lookAgain() {
        if (!here || app.busy() || Date.now() - lastLook < LOOK_MS) return;
        lastLook = Date.now();
        load();
    }

    app.on("busy", (busy) => {
        for (const root of [$("lib-main"), $("lib-quiet")]) {
            for (const button of root.querySelectorAll("button")) {
                if (button.id === "lib-stop" || button.id === "lib-wait-get") continue;
                button.disabled = Boolean(busy) || button.dataset.off === "1" || isWorking(button);
            }
        }
    });
    app.on("job-done", () => load());
    // A fix made in Your setup answers a refusal shown here: it goes, and the card is read again.
    app.onChanged(["mods", "game", "plutonium-folder"], (change) => {
        const mods = change && change.data ? change.data.mods : null;
        if (mods && mods.by === "doctor" && refusal) result("", "");
        load();
    });
    app.on("show", (id) => {
        here = id === "library";
        lookAgain();
    });
    window.addEventListener("focus", () => lookAgain());
    app.on("library:act", (data) => {
        const id = data && typeof data === "object" ? data.id : data;
        const mod = data && typeof data === "object" ? data.mod : null;
        if (mod && mod !== selected && entryOf(mod)) select(mod);
        const entry = entryOf(selected);
        const status = entry && statuses[entry.id];
        if (!status || !Array.isArray(status.actions)) return;
        const action = status.actions.find((a) => a && (a.id === id || (id === "install" && a.id === "update")));
        if (action && action.can) act(entry, action);
    });
    app.onMod((entry) => {
        if (entry && entry.id !== selected) select(entry.id);
    });

    // The hero's picture is fetched and decoded while the first frame is made, so that it is
    // there in that frame or soon after, not only once the page first lays it out.
    const first = entryOf(selected);
    if (first && ART[first.id]) {
        const picture = document.createElement("img");
        picture.src = ART[first.id].hero;
        Promise.resolve(picture.decode ? picture.decode() : null).catch(() => {});
    }
    redraw();
    load();
}

// Fits an open More menu into its hero: downward when it fits, else upward when there is more
// room above, with a height limit and scrolling when it fits neither way; moved left as far as
// it would stand out past the hero's right side.
export function fitMenu(menu) {
    const hero = menu && menu.closest ? menu.closest(".mod-hero") : null;
    if (!menu || menu.hidden || !hero) return;
    menu.classList.remove("up");
    menu.style.maxHeight = "";
    menu.style.overflowY = "";
    menu.style.left = "";
    const row = menu.parentElement;
    const heroBox = hero.getBoundingClientRect();
    const rowBox = row.getBoundingClientRect();
    const menuBox = menu.getBoundingClientRect();
    const over = Math.min(menuBox.right - (heroBox.right - 10), menuBox.left - (heroBox.left + 10));
    if (over > 0) menu.style.left = `${-Math.round(over)}px`;
    const need = menu.scrollHeight + 4;
    const below = heroBox.bottom - rowBox.bottom - 10;
    const above = rowBox.top - heroBox.top - 10;
    if (need <= below) return;
    let room;
    if (above > below) {
        menu.classList.add("up");
        room = Math.max(120, above);
    } else room = Math.max(120, below);
    if (need > room) {
        menu.style.maxHeight = `${room - 4}px`;
        menu.style.overflowY = "auto";
    }
}
