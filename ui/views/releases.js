// What's new: every release of the current mod, newest first, with its tags, summary, counts and
// notes, where the list comes from, and Install or Update on the newest release.
import { ART, el as h, gb, progressInto } from "./common.js";

const GET_PLUTONIUM_WHERE = "Home";
const SECTIONS = [
    { key: "fixed", title: "Fixed", style: "fixed" },
    { key: "added", title: "Added", style: "added" },
    { key: "changed", title: "Changed", style: "" },
    { key: "known_issues", title: "Known issues", style: "known" },
];
const COUNT_WORDS = {
    fixed: (n) => `${n} fixed`,
    added: (n) => `${n} added`,
    changed: (n) => `${n} changed`,
    known_issues: (n) => `${n} known issue${n === 1 ? "" : "s"}`,
};
const NOTES_WORKERS = 3;
// The window's focus coming back reads the setup again at most this often, as the other views do.
const LOOK_MS = 3000;

const READ_FAILED = "The releases couldn't be read just now. Press Check again.";
const READING = "Reading the releases…";
const NOTES_UNREAD = "Its notes couldn't be read.";
const NOTES_OFFLINE = "Its notes couldn't be downloaded just now.";
const SOURCES_TEXT =
    "The releases are Vantrel's public list of releases; each one's notes are its own release file, " +
    "the same one an install checks; the newest is the one the releases page's Download button gives. " +
    "The app reads them and never signs in.";
const MINE_NOT_LISTED = "This is the version in your mods folder. Vantrel's list of releases doesn't name it.";
const MINE = "This is the version in your mods folder.";

const STYLE = `
.wn-head { display: flex; flex-wrap: wrap; justify-content: space-between; align-items: flex-start;
    gap: 20px; margin-bottom: 14px; }
.wn-head > :first-child { flex: 1 1 380px; }
.wn-head h1 { font-family: var(--display); font-weight: 700; font-size: var(--t-2xl);
    line-height: 1.05; margin: 0 0 6px; }
.wn-head p { max-width: 76ch; margin: 0; color: var(--text-2); }
.wn-head.art { align-items: flex-end; min-height: 170px; padding: var(--s5) var(--s5) var(--s4);
    border-radius: var(--r-xl); border: 1px solid var(--edge); margin-bottom: var(--s4);
    background:
        linear-gradient(90deg, var(--bg) 0%, rgba(12, 8, 7, 0.9) 34%, rgba(12, 8, 7, 0.25) 70%,
            rgba(12, 8, 7, 0.1) 100%),
        linear-gradient(0deg, rgba(12, 8, 7, 0.92) 0%, rgba(12, 8, 7, 0.72) 48%, rgba(12, 8, 7, 0) 85%),
        var(--band) right 38% / cover no-repeat; }
.wn-actions { display: flex; flex-wrap: wrap; gap: 8px; }
.wn-strip { display: flex; flex-wrap: wrap; align-items: center; gap: 8px 18px; font-size: 14px;
    color: var(--bone-dim); margin-bottom: 16px; }
.wn-strip b { font-weight: 600; color: var(--bone); }
.wn-list { display: flex; flex-direction: column; gap: 12px; margin-top: 12px; }
.wn-card { background: var(--char-2); border: 1px solid var(--line); border-radius: 14px;
    padding: 16px 18px; }
.wn-card.newest { border-color: rgba(255, 177, 92, 0.45);
    background: linear-gradient(160deg, var(--char-3), var(--char-2)); }
.wn-card.pulled { opacity: 0.6; }
.wn-top { display: flex; flex-wrap: wrap; align-items: center; gap: 10px; }
.wn-ver { font-family: var(--cond); font-weight: 700; font-size: 28px; line-height: 1;
    letter-spacing: 0.02em; }
.wn-date { color: var(--muted); font-size: 13px; }
.wn-tag { font-family: var(--cond); font-weight: 600; font-size: 11px; letter-spacing: 0.1em;
    text-transform: uppercase; border-radius: 99px; padding: 2px 9px; border: 1px solid var(--line);
    color: var(--bone-dim); }
.wn-tag.newest { background: rgba(255, 177, 92, 0.14); border-color: transparent; color: var(--accent); }
.wn-tag.installed { background: var(--ok); border-color: var(--ok); color: var(--char); }
.wn-tag.bad { border-color: #5a2416; color: #ff8a7a; }
.wn-act { margin-left: auto; display: flex; gap: 8px; }
.wn-actcol { display: flex; flex-direction: column; align-items: flex-end; gap: 4px; }
.wn-why { color: var(--muted); font-size: 12.5px; max-width: 34ch; text-align: right; }
.wn-card.wn-notice { color: var(--bone); font-size: 14px; margin-bottom: 12px; border-color: #5a3a16; }
.wn-sum { color: var(--bone); font-size: 15px; margin: 10px 0 8px; max-width: 90ch; }
.wn-counts { display: flex; flex-wrap: wrap; gap: 6px; }
.wn-count { font-size: 12.5px; border-radius: 99px; padding: 2px 9px; background: var(--char);
    border: 1px solid var(--line); color: var(--bone-dim); }
.wn-count.fixed { color: var(--ok); border-color: #3d5a32; }
.wn-count.added { color: var(--fire-hot); border-color: #5a3a16; }
.wn-count.known { color: var(--muted); }
.wn-notes { margin-top: 10px; }
.wn-notes > summary { color: var(--fire-hot); font-size: 13.5px; cursor: pointer; }
.wn-sec { font-family: var(--cond); font-weight: 600; font-size: 13px; letter-spacing: 0.1em;
    text-transform: uppercase; color: var(--fire-hot); margin: 10px 0 2px; }
.wn-sec.known { color: var(--muted); }
.wn-notes ul { margin: 2px 0 0; padding-left: 18px; color: var(--bone-dim); font-size: 14px;
    display: flex; flex-direction: column; gap: 2px; }
.wn-card { overflow-wrap: anywhere; }
.wn-muted { color: var(--muted); font-size: 13px; }
.wn-card .wn-muted.reading { margin-top: 4px; }
.wn-card .wn-muted.line { margin-top: 6px; }
.wn-src { margin-top: 14px; }
.wn-src > summary { color: var(--muted); font-size: 12.5px; cursor: pointer; }
.wn-src .wn-muted { margin-top: 4px; }
.wn-src code { display: block; font-family: ui-monospace, Consolas, monospace; font-size: 12px;
    color: var(--bone-dim); overflow-wrap: anywhere; margin-top: 4px; }
`;

// A release's date in the local medium form, or "" when it isn't one.
function dateText(published) {
    if (!published) return "";
    const when = new Date(published);
    if (Number.isNaN(when.getTime())) return "";
    return when.toLocaleDateString(undefined, { year: "numeric", month: "short", day: "numeric" });
}

export const view = {
    id: "releases",
    title: "What's new",
    modes: ["online", "lan"],
    where: "any",
    mount,
};

function mount(panel, app) {
    let answer = null;
    let flags = null;
    let flagsRead = false;
    let error = null;
    let asking = 0;
    let notes = {};
    let seen = app.mod() ? app.mod().id : null;
    // `here` while the view is shown; when the setup was last read again for a show or the focus.
    let here = false;
    let lastLook = Date.now();

    if (!document.getElementById("wn-style")) {
        document.head.append(h("style", { id: "wn-style" }, STYLE));
    }
    const lead = h("p", { class: "muted" });
    const again = h("button", {
        type: "button",
        class: "btn btn-small",
        text: "Check again",
        onclick: () => load(true),
    });
    const head = h(
        "div",
        { class: "wn-head" },
        h("div", {}, h("h1", { text: "What's new" }), lead),
        h("div", { class: "wn-actions" }, again),
    );
    const strip = h("div", { class: "wn-strip" });
    const notice = h("div");
    const progressText = h("p", { class: "progress-text" });
    const fill = h("div", { class: "bar-fill" });
    const progressBox = h("div", { class: "progress", hidden: true }, progressText, h("div", { class: "bar" }, fill));
    const resultBox = h("div", { class: "result", hidden: true });
    const list = h("div", { class: "wn-list" });
    const sources = h("div");
    panel.append(head, strip, notice, progressBox, resultBox, list, sources);
    const showProgress = progressInto(progressBox, progressText, fill);

    const entry = () => app.mod();
    const modId = () => (entry() ? entry().id : null);
    const hasReleases = () => (answer ? Boolean(answer.feed) : !entry() || entry().kind === "release");
    const modName = () => (answer && answer.mod && answer.mod.name) || (entry() && entry().name) || "Grelmoor";
    const problems = () => (answer && answer.problems) || {};
    const developer = () => Boolean(flags && flags.developer_copy);
    // The mod's folder is a link the app leaves alone: the status says why, in full.
    const linked = () => Boolean(flags && flags.mod_folder_link);

    function setResult(kind, message) {
        resultBox.className = kind ? `result ${kind}` : "result";
        resultBox.textContent = message || "";
        resultBox.hidden = !message;
    }

    async function load(fresh) {
        const mine = ++asking;
        if (fresh) setResult("", "");
        answer = null;
        flags = null;
        error = null;
        notes = {};
        flagsRead = false;
        draw();
        const id = modId();
        if (hasReleases()) {
            try {
                flags = await app.call("status", { online: false, modId: id });
            } catch {
                flags = null;
            }
            if (mine !== asking) return;
            flagsRead = true;
            draw();
        }
        try {
            answer = await app.call("releases", { modId: id });
        } catch (failure) {
            error = failure;
        }
        if (mine !== asking) return;
        draw();
        if (!answer || !answer.feed) return;
        const queue = (Array.isArray(answer.releases) ? answer.releases : []).map((r) => r && r.version);
        const worker = async () => {
            while (queue.length) {
                const version = queue.shift();
                let got;
                try {
                    got = await app.call("release_notes", { modId: id, version });
                } catch (failure) {
                    got = {
                        version,
                        notes_state: "missing",
                        notes_error: { code: (failure && failure.code) || "invalid", message: NOTES_UNREAD },
                    };
                }
                if (mine !== asking) return;
                notes[version] = got;
                drawCard(version);
            }
        };
        await Promise.all(Array.from({ length: NOTES_WORKERS }, worker));
    }

    // The setup read again when the view is shown, as Plutonium may have come or gone and the
    // game started or ended since: what changed is drawn anew in place, and all is read again
    // when the installed version changed. Nothing while a job runs (its end reads it all) or
    // before a first answer.
    async function lookAgain() {
        if (!answer || !flagsRead || app.busy()) return;
        const mine = asking;
        let now;
        try {
            now = await app.call("status", { online: false, modId: modId() });
        } catch {
            now = null;
        }
        if (mine !== asking || !now) return;
        if ((now.installed || null) !== ((flags && flags.installed) || null)) {
            load(false);
            return;
        }
        if (JSON.stringify(now) === JSON.stringify(flags)) return;
        flags = now;
        draw();
    }

    function draw() {
        const id = modId();
        const art = id ? ART[id] : null;
        head.className = art ? "wn-head art" : "wn-head";
        head.style.setProperty("--band", art ? `url("${art.card}")` : "none");
        lead.textContent = hasReleases()
            ? `Every version of ${modName()}, newest first, with what each one fixed, added and changed.`
            : "";
        strip.textContent = "";
        notice.textContent = "";
        list.textContent = "";
        sources.textContent = "";
        again.disabled = app.busy();
        if (hasReleases() && (answer || flagsRead)) drawStrip();
        if (error) {
            list.append(h("div", { class: "wn-card", text: READ_FAILED }));
            return;
        }
        if (!answer) {
            list.append(h("div", { class: "wn-muted", text: READING }));
            return;
        }
        if (!answer.feed) {
            list.append(
                h(
                    "div",
                    { class: "wn-card" },
                    h("div", { text: `${modName()} has no list of releases.` }),
                    h("div", { class: "wn-muted", text: answer.no_feed || "" }),
                ),
            );
            return;
        }
        const words = noticeText();
        if (words) notice.append(h("div", { class: "wn-card wn-notice", text: words }));
        for (const row of Array.isArray(answer.releases) ? answer.releases : []) {
            if (row && typeof row === "object") list.append(card(row));
        }
        const src = answer.sources || {};
        sources.append(
            h(
                "details",
                { class: "wn-src" },
                h("summary", { text: "Where this comes from" }),
                h("div", { class: "wn-muted", text: SOURCES_TEXT }),
                ["releases", "notes", "newest"].filter((k) => src[k]).map((k) => h("code", { text: src[k] })),
            ),
        );
    }

    function drawStrip() {
        const installed = answer ? answer.installed : flags && flags.installed;
        // A failed read is over too: it couldn't check, rather than checking for ever.
        const newest = answer || error ? (answer && answer.newest) || "couldn't check" : "checking…";
        strip.append(
            h("span", {}, "Installed: ", installed ? h("b", { text: installed }) : "not installed"),
            h("span", {}, "Newest: ", answer && answer.newest ? h("b", { text: newest }) : newest),
        );
        if (answer && answer.update_available && answer.newest_from === "page" && !developer() && !linked()) {
            strip.append(h("span", { class: "wn-tag newest", text: "Update ready" }));
        }
        if (developer()) strip.append(h("span", { class: "wn-muted", text: "your developer copy: the app leaves it alone" }));
    }

    function noticeText() {
        const p = problems();
        const mine = answer.installed ? " Your installed version is below." : "";
        const offline = (x) => Boolean(x && x.code === "offline");
        if (p.feed && p.page) {
            if (offline(p.feed) || offline(p.page)) {
                return `Couldn't reach Vantrel, so the releases can't be shown right now.${mine} Check your internet connection, then press Check again.`;
            }
            return `Vantrel couldn't be read just now, so the releases can't be shown.${mine} Press Check again in a moment.`;
        }
        if (p.feed) {
            const both = answer.installed && answer.installed !== answer.newest;
            return `Only the newest version${both ? " and the installed one are" : " is"} shown: Vantrel's list of releases couldn't be read just now.`;
        }
        if (p.page) {
            return "The releases page couldn't be reached, so the app can't install or update from here right now. The list below is Vantrel's list of releases. Press Check again in a moment.";
        }
        return "";
    }

    function drawCard(version) {
        if (!answer || !Array.isArray(answer.releases)) return;
        const row = answer.releases.find((r) => r && r.version === version);
        if (!row) return;
        const old = [...list.querySelectorAll(".wn-card")].find((c) => c.dataset.version === version);
        if (old) old.replaceWith(card(row));
    }

    function card(row) {
        const got = notes[row.version];
        const full = got && got.notes_state === "ok" ? got : null;
        const tags = [];
        if (row.pulled) tags.push(["Taken back", "bad"]);
        else if (row.newest) tags.push(["Newest", "newest"]);
        else if (row.installed) tags.push(["Installed", "installed"]);
        else if (row.state === "later") tags.push(["Not offered yet", ""]);
        else tags.push(["Earlier", ""]);
        if (row.installed && tags[0][0] !== "Installed") tags.push(["Installed", "installed"]);
        if (row.channel && row.channel !== "stable") tags.push([row.channel, ""]);
        const classes = ["wn-card"];
        if (row.newest) classes.push("newest");
        if (row.pulled) classes.push("pulled");
        const box = h(
            "div",
            { class: classes.join(" "), "data-version": row.version },
            h(
                "div",
                { class: "wn-top" },
                h("span", { class: "wn-ver", text: row.version }),
                dateText(row.published) ? h("span", { class: "wn-date", text: dateText(row.published) }) : null,
                tags.map(([t, c]) => h("span", { class: c ? `wn-tag ${c}` : "wn-tag", text: t })),
                actionCell(row),
            ),
        );
        const summary = (full && full.summary) || row.summary;
        if (summary) box.append(h("div", { class: "wn-sum", text: summary }));
        const counts = (full && full.counts) || {};
        const chips = SECTIONS.filter((s) => counts[s.key] > 0).map((s) =>
            h("span", { class: s.style ? `wn-count ${s.style}` : "wn-count", text: COUNT_WORDS[s.key](counts[s.key]) }),
        );
        if (chips.length) box.append(h("div", { class: "wn-counts" }, chips));
        if (!got) box.append(h("div", { class: "wn-muted reading", text: "Reading its notes…" }));
        const lists = full && full.notes ? full.notes : null;
        const filled = lists ? SECTIONS.filter((s) => Array.isArray(lists[s.key]) && lists[s.key].length) : [];
        if (filled.length) {
            box.append(
                h(
                    "details",
                    { class: "wn-notes" },
                    h("summary", { text: "Read the full notes" }),
                    filled.map((s) => [
                        h("div", { class: s.style === "known" ? "wn-sec known" : "wn-sec", text: s.title }),
                        h("ul", {}, lists[s.key].map((item) => h("li", {}, item))),
                    ]),
                ),
            );
        }
        if (got && got.notes_state === "missing" && got.notes_error) {
            const code = got.notes_error.code;
            const feedOffline = Boolean(problems().feed && problems().feed.code === "offline");
            let line = null;
            if (code === "offline") line = feedOffline ? null : NOTES_OFFLINE;
            else line = got.notes_error.message;
            if (line) box.append(h("div", { class: "wn-muted line", text: line }));
        }
        if (row.installed && row.listed_by === "installed" && !row.newest) {
            box.append(h("div", { class: "wn-muted line", text: problems().feed ? MINE : MINE_NOT_LISTED }));
        }
        return box;
    }

    function reason() {
        if (!flagsRead) return "Reading your setup…";
        if (!flags) return "Your setup couldn't be read. Press Check again.";
        if (linked()) return flags.mod_folder_link;
        if (flags.developer_copy) return "This is your developer copy, so the app leaves it alone: it never updates it.";
        if (flags.game_running) return "Close Black Ops II first.";
        if (!answer.installed && !(flags.plutonium && flags.plutonium.installed)) {
            return `Plutonium isn't on this PC yet: ${GET_PLUTONIUM_WHERE} says how to get it.`;
        }
        return "";
    }

    function actionCell(row) {
        if (!row.newest || row.pulled || !answer.feed || answer.newest_from !== "page") return null;
        if (row.installed) return h("div", { class: "wn-act" }, h("span", { class: "wn-muted", text: "You have this one." }));
        if (answer.installed && !answer.update_available) {
            return h(
                "div",
                { class: "wn-act" },
                h("span", { class: "wn-muted", text: `Your copy (${answer.installed}) is newer than this one.` }),
            );
        }
        const why = reason();
        const button = h("button", {
            type: "button",
            class: "btn btn-fire btn-small wn-install",
            "data-why": why ? "1" : "",
            disabled: app.busy() || Boolean(why),
            text: answer.installed ? `Update to ${row.version}` : "Install",
            onclick: install,
        });
        return h(
            "div",
            { class: "wn-act" },
            h("div", { class: "wn-actcol" }, button, why ? h("div", { class: "wn-why", text: why }) : null),
        );
    }

    async function install() {
        const id = modId();
        setResult("", "");
        try {
            await app.job(showProgress, async () => {
                const r = (await app.call("install", { version: null, modId: id })) || {};
                const f = r.fetch || {};
                let message = r.message || "Done.";
                if (f.downloaded_files > 0) {
                    message += ` Downloaded ${f.downloaded_files} file(s), ${gb(f.downloaded_bytes)}.`;
                }
                setResult("ok", message);
                app.changed("mods", { mod: id });
            });
        } catch (failure) {
            setResult("error", failure && failure.message != null ? failure.message : String(failure));
        }
    }

    app.on("busy", (busy) => {
        again.disabled = Boolean(busy);
        for (const button of list.querySelectorAll("button.wn-install")) {
            button.disabled = Boolean(busy) || button.dataset.why === "1";
        }
    });
    app.on("job-done", () => load(false));
    app.onChanged(["mods", "plutonium-folder"], () => load(false));
    app.on("show", (id) => {
        here = id === view.id;
        if (!here) return;
        lastLook = Date.now();
        lookAgain();
    });
    // The window's focus back, while the view is shown, reads the setup again as showing it does,
    // at most once per 3 s.
    window.addEventListener("focus", () => {
        if (!here || Date.now() - lastLook < LOOK_MS) return;
        lastLook = Date.now();
        lookAgain();
    });
    app.onMod((e) => {
        const id = e ? e.id : null;
        if (id === seen) return;
        seen = id;
        load(true);
    });
    load(true);
}
