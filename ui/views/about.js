// This app: the Plutonium folder in use and the choice of another, this copy's version and
// whether a newer one is out, and where the app keeps its own files.
import { el as h, gb, links, progressInto } from "./common.js";

export const UNREACHED = ["not_found", "offline", "server_error"];

const HOW = {
    given: "This run of the app was told which folder to use (a test or the command line), so your choice applies to the next normal start.",
    chosen: "You chose this folder.",
    found: "The app found this folder by itself.",
    guess: "The app didn't find Plutonium, so this is where it looks first. Choose your Plutonium folder below if it is somewhere else.",
};
const USING_IT = "Using that folder now. Every screen shows what is in it.";
// The window's focus coming back reads the folder card's facts again at most this often, as the
// other views read theirs.
const LOOK_MS = 3000;
const FORGOTTEN = "Your choice is forgotten: the app uses the folder it finds by itself.";

const STYLE = `
.ab-grid { display: grid; grid-template-columns: repeat(auto-fit, minmax(320px, 1fr)); gap: var(--s4);
    align-items: start; max-width: 1100px; }
.ab-card { background: var(--bg-1); border: 1px solid var(--edge); border-radius: var(--r-l);
    padding: 20px 22px; }
.ab-card h2 { font-family: var(--display); font-weight: 600; font-size: var(--t-s); letter-spacing: 0.12em;
    text-transform: uppercase; color: var(--text-3); margin: 0 0 12px; }
.ab-big { font-family: var(--display); font-weight: 700; font-size: var(--t-xl); }
.ab-path { font-family: ui-monospace, Consolas, monospace; font-size: 12.5px; color: var(--bone);
    overflow-wrap: anywhere; }
.ab-card { overflow-wrap: anywhere; }
.ab-card.ab-folder { grid-column: 1 / -1; }
.ab-muted { color: var(--muted); font-size: 13px; margin-top: 6px; }
.ab-row { display: flex; flex-wrap: wrap; align-items: center; gap: 8px; margin-top: 10px; }
.ab-found { display: flex; flex-direction: column; gap: 6px; margin-top: 10px; }
.ab-found .btn { justify-content: flex-start; text-align: left; font-family: ui-monospace, Consolas, monospace;
    font-size: 12px; font-weight: 500; overflow-wrap: anywhere; }
.ab-input { flex: 1 1 260px; min-width: 0; background: var(--char); color: var(--bone);
    border: 1px solid var(--line); border-radius: 8px; padding: 7px 10px;
    font-family: ui-monospace, Consolas, monospace; font-size: 13px; }
.ab-input:focus { outline: none; border-color: var(--fire); }
.ab-ok { color: var(--ok); font-size: 13px; margin-top: 8px; }
.ab-bad { color: #ff8a7a; font-size: 13px; margin-top: 8px; }
.ab-new { margin-top: 14px; padding-top: 12px; border-top: 1px solid var(--line); }
.ab-new .ab-head { font-weight: 600; color: var(--bone); }
.ab-new ul { margin: 6px 0 0; padding-left: 18px; font-size: 13.5px; color: var(--bone);
    display: flex; flex-direction: column; gap: 3px; }
`;

// A path with a line-break opportunity after every "/" and "\".
function pathText(path) {
    const parts = String(path || "").split(/(?<=[/\\])/);
    const out = [];
    parts.forEach((part, i) => {
        out.push(part);
        if (i < parts.length - 1) out.push(h("wbr"));
    });
    return h("div", { class: "ab-path" }, out);
}

export const view = {
    id: "about",
    title: "This app",
    modes: ["online", "lan"],
    where: "any",
    mount,
};

function mount(panel, app) {
    let info = null;
    let note = null;
    let upd = null;
    let asked = false;
    // `here` while the view is shown; when the facts were last read for a show or the focus; and
    // the count of reads and choices, so that only the newest answer is drawn.
    let here = false;
    let lastLook = Date.now();
    let reads = 0;

    if (!document.getElementById("ab-style")) {
        document.head.append(h("style", { id: "ab-style" }, STYLE));
    }
    const input = h("input", {
        type: "text",
        class: "ab-input",
        placeholder: "Paste the full path of your Plutonium folder",
        "aria-label": "Plutonium folder",
    });
    const useTyped = () => {
        const path = input.value.trim();
        if (path) choose(path);
    };
    // Enter in the field does what "Use this folder" does.
    input.addEventListener("keydown", (event) => {
        if (event.key !== "Enter" || event.isComposing) return;
        event.preventDefault();
        useTyped();
    });
    const progressText = h("p", { class: "progress-text" });
    const fill = h("div", { class: "bar-fill" });
    const progressBox = h("div", { class: "progress", hidden: true }, progressText, h("div", { class: "bar" }, fill));
    const showProgress = progressInto(progressBox, progressText, fill);
    const grid = h("div", { class: "ab-grid" });
    panel.append(
        h(
            "div",
            { class: "screen-head" },
            h(
                "div",
                {},
                h("h1", { text: "This app" }),
                h("p", { text: "Which Plutonium folder the app uses, where its own files are, and where to find us." }),
            ),
        ),
        grid,
    );

    const open = (url) => Promise.resolve(app.openLink(url)).catch(() => {});
    const small = (text, onclick, more = {}) =>
        h("button", { type: "button", class: "btn btn-small", text, onclick, ...more });

    async function load() {
        const read = ++reads;
        let answer;
        try {
            answer = await app.call("app_info");
        } catch (error) {
            answer = { error: error.message };
        }
        if (read !== reads) return;
        info = answer;
        draw();
    }

    // When the window gets the focus back while the view is shown, its facts are read again
    // (Plutonium's folder may have come or gone meanwhile); a card is drawn anew only when what
    // it shows changed.
    function lookAgain() {
        if (!here || Date.now() - lastLook < LOOK_MS) return;
        lastLook = Date.now();
        load();
    }

    // The grid: each card is drawn anew only when the facts it shows changed, and the focus stays
    // where it was (in the path box with its selection, or on the same control of a redrawn card).
    const cards = [
        { make: folderCard, facts: () => [info.plutonium, note] },
        { make: appCard, facts: () => [info.version, app.appVersion(), app.appJustUpdated(), upd, asked, offered()] },
        { make: filesCard, facts: () => [info.app_home, info.log, info.window_data] },
    ];
    function draw() {
        if (!info || info.error) {
            grid.textContent = "";
            for (const card of cards) card.element = null;
            grid.append(info ? h("div", { class: "ab-bad", text: info.error }) : h("div", { text: "Reading…" }));
            return;
        }
        if (cards.some((card) => !card.element)) {
            grid.textContent = "";
            for (const card of cards) card.element = null;
        }
        for (const card of cards) {
            const facts = JSON.stringify(card.facts());
            if (card.element && card.seen === facts) continue;
            const focus = focusIn(card.element);
            const element = card.make();
            if (card.element) card.element.replaceWith(element);
            else grid.append(element);
            card.element = element;
            card.seen = facts;
            if (focus) focus(element);
        }
    }

    // What holds the focus inside a card about to be drawn anew, as a function that puts the focus
    // back into the new card; null when the focus is elsewhere.
    function focusIn(card) {
        const active = document.activeElement;
        if (!card || !active || !card.contains(active)) return null;
        if (active === input) {
            const { selectionStart, selectionEnd, selectionDirection } = input;
            return () => {
                input.focus();
                input.setSelectionRange(selectionStart, selectionEnd, selectionDirection || "none");
            };
        }
        const key = active.dataset.key || active.textContent;
        return (element) => {
            const usable = [...element.querySelectorAll("button, input")].filter((b) => !b.disabled);
            const same = usable.find((b) => (b.dataset.key || b.textContent) === key) || usable[0];
            if (same) same.focus();
        };
    }

    function folderCard() {
        const p = info.plutonium || {};
        const how = HOW[p.how] || "";
        const card = h(
            "section",
            { class: "ab-card ab-folder" },
            h("h2", { text: "Plutonium folder" }),
            pathText(p.using),
            p.looks_right
                ? h("div", { class: "ab-muted", text: how })
                : h("div", { class: "ab-bad", text: `Plutonium isn't in this folder. ${how}` }),
        );
        if (p.chosen_missing) {
            card.append(
                h("div", {
                    class: "ab-bad",
                    text: `The folder you chose can't be used (it isn't there any more, or it is the app's own folder): ${p.chosen}`,
                }),
            );
        }
        const others = (Array.isArray(p.found) ? p.found : []).filter((f) => f !== p.using);
        if (others.length) {
            card.append(
                h(
                    "div",
                    { class: "ab-found" },
                    h("div", { class: "ab-muted", text: "Other Plutonium folders on this PC:" }),
                    others.map((f) => small(f, () => choose(f), { class: "btn btn-small btn-quiet", title: "Use this folder" })),
                ),
            );
        }
        card.append(
            h(
                "div",
                { class: "ab-row" },
                input,
                small("Use this folder", useTyped),
            ),
        );
        if (p.chosen) {
            card.append(
                h("div", { class: "ab-row" }, h("button", {
                    type: "button",
                    class: "btn btn-ghost btn-small",
                    text: "Forget my choice",
                    onclick: () => choose(null),
                })),
            );
        }
        if (note) card.append(h("div", { class: note.ok ? "ab-ok" : "ab-bad", text: note.ok || note.bad }));
        return card;
    }

    function appCard() {
        const l = links();
        return h(
            "section",
            { class: "ab-card" },
            h("h2", { text: "The app" }),
            h("div", { class: "ab-big", text: `Vantrel ${info.version}` }),
            h("div", { class: "ab-muted", text: "Unofficial. Not affiliated with or endorsed by Activision or Treyarch." }),
            h(
                "div",
                { class: "ab-row" },
                small("Vantrel", () => open(l.modSite)),
                small("Report a bug", () => open(`${l.modSite}#report`)),
                small("Discord", () => open(l.chat)),
            ),
            h("div", { class: "ab-muted", text: "These open in your browser." }),
            updateBox(),
        );
    }

    // "Update to {version}" is off while a job runs or an update started here runs; offered() is
    // that state while the button shows, null otherwise.
    const updateOff = () => app.busy() || Boolean(upd && upd.busy);
    const offered = () => {
        const v = app.appVersion();
        return v && !v.problem && v.newer && v.how === "here" ? updateOff() : null;
    };

    function checkAgain(label) {
        return h("button", {
            type: "button",
            class: "btn btn-ghost btn-small",
            "data-key": "check",
            text: label,
            onclick: () => {
                upd = null;
                asked = true;
                app.checkAppVersion();
            },
        });
    }

    function updateBox() {
        const v = app.appVersion();
        const just = app.appJustUpdated();
        const box = h("div", { class: "ab-new" });
        if (just) {
            box.append(
                h("div", {
                    class: "ab-ok",
                    text: `Updated from ${just.from} to ${just.to}. Your old copy is kept until this one has started once more.`,
                }),
            );
        }
        if (!v) {
            box.append(h("div", { class: "ab-muted", text: "Checking for a newer app…" }));
            return box;
        }
        const last = v.last && v.last.state === "failed" ? v.last : null;
        if (v.problem) {
            if (UNREACHED.includes(v.problem.code) && !asked) {
                box.append(h("div", { class: "ab-row" }, checkAgain("Check for a newer app")));
            } else {
                box.append(h("div", { class: "ab-muted", text: v.problem.message || "" }), h("div", { class: "ab-row" }, checkAgain("Check again")));
            }
            return box;
        }
        if (!v.newer) {
            box.append(
                h("div", { class: "ab-ok", text: `You have the newest version (${v.have}).` }),
                h("div", { class: "ab-row" }, checkAgain("Check again")),
            );
            if (last && !just) box.append(h("div", { class: "ab-muted", text: `The last update didn't happen: ${last.message}` }));
            return box;
        }
        const n = v.newest || {};
        box.append(
            h("div", { class: "ab-head" }, `Vantrel ${n.version} is out${n.date ? ` (${n.date})` : ""}`, h("b", { text: `. You have ${v.have}.` })),
        );
        if (n.summary) box.append(h("div", { class: "ab-muted", text: n.summary }));
        if (Array.isArray(n.changes) && n.changes.length) box.append(h("ul", {}, n.changes.map((c) => h("li", {}, c))));
        if (v.how === "here") {
            box.append(
                h(
                    "div",
                    { class: "ab-row" },
                    h("button", {
                        type: "button",
                        class: "btn btn-fire btn-small",
                        text: `Update to ${n.version}`,
                        disabled: updateOff(),
                        onclick: update,
                    }),
                    checkAgain("Check again"),
                ),
                h("div", {
                    class: "ab-muted",
                    text: `Downloads ${gb(v.file && v.file.size)}, checks it against Vantrel's fingerprint, and opens the new version; this window then closes. Your copy stays as it is until the new one has opened.`,
                }),
            );
        } else {
            box.append(
                h(
                    "div",
                    { class: "ab-row" },
                    small(`Get ${n.version} from Vantrel`, () => open(v.page)),
                    checkAgain("Check again"),
                ),
                h("div", { class: "ab-muted", text: `${v.why || ""} The button opens the releases page in your browser.` }),
            );
        }
        if (last && !(upd && upd.bad)) box.append(h("div", { class: "ab-muted", text: `The last try didn't happen: ${last.message}` }));
        box.append(progressBox);
        if (upd && (upd.ok || upd.bad)) box.append(h("div", { class: upd.ok ? "ab-ok" : "ab-bad", text: upd.ok || upd.bad }));
        return box;
    }

    function filesCard() {
        return h(
            "section",
            { class: "ab-card" },
            h("h2", { text: "The app's own files" }),
            h("div", { class: "ab-muted", text: "Downloads in progress, files the app moved aside while fixing your setup, and the app's log:" }),
            pathText(info.app_home),
            h("div", { class: "ab-muted", text: "The log:" }),
            pathText(info.log),
            h("div", { class: "ab-muted", text: "The window's own data (what its screens remember between starts):" }),
            pathText(info.window_data),
            h(
                "div",
                { class: "ab-row" },
                small("Show the app's folder", () => Promise.resolve(app.call("show_app_folder")).catch(() => {})),
            ),
        );
    }

    async function update() {
        upd = { busy: true };
        draw();
        let failed = false;
        try {
            await app.job(showProgress, async () => {
                const r = (await app.call("app_update")) || {};
                upd = { ok: `Vantrel ${r.to} is open in its own window and has taken this one's place. This window closes now.` };
            });
        } catch (error) {
            upd = { bad: error.message };
            failed = true;
        }
        if (upd && upd.busy) upd = null;
        draw();
        if (failed) app.checkAppVersion();
    }

    async function choose(path) {
        note = null;
        ++reads;
        try {
            info = await app.call("choose_plutonium", { path });
            note = { ok: path === null ? FORGOTTEN : USING_IT };
            input.value = "";
            app.changed("plutonium-folder", { path });
        } catch (error) {
            note = { bad: error.message };
        }
        draw();
    }

    // What the folder card shows is read again whenever it may have changed: each time the view
    // is shown (the first time too: a view is shown once it is mounted), when a job ends (an
    // install that waited for Plutonium, a Remove, a self-update), and when the mods or the
    // choice of folder change (a choice made here has its answer already).
    app.on("show", (id) => {
        here = id === view.id;
        if (!here) return;
        lastLook = Date.now();
        load();
    });
    window.addEventListener("focus", () => lookAgain());
    app.on("job-done", () => load());
    app.onChanged("mods", () => load());
    app.onChanged("plutonium-folder", () => {
        if (!note) load();
    });
    app.onChanged("app-version", () => {
        if (!(upd && upd.busy)) draw();
    });
    app.on("busy", () => {
        if (info && !(upd && upd.busy)) draw();
    });
    draw();
}
