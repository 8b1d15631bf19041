// Home's shared pieces: whether a mod waits on Plutonium's sign-in or game folder, the box shown
// while it waits, the page-wide watch that notices when that changes, and the "New since" form
// of the changelog card.
import { el } from "./common.js";

export const WATCH_MS = 3000;
const SHOWN = 3;
const RETRY_MS = 60000;
const SINCE_STYLE_ID = "home-public-style";

const STYLE = `
.mod-new.since .card-title { color: var(--accent); }
.mod-new-v { display: flex; align-items: baseline; gap: 10px; font-size: var(--t-b);
    color: var(--text); margin: var(--s4) 0 2px; }
.mod-new-v:first-child { margin-top: 0; }
.mod-new-v b { font-family: var(--display); font-weight: 700; font-size: var(--t-b);
    letter-spacing: 0.04em; color: var(--accent); white-space: nowrap; flex: none; }
.mod-new-v span { min-width: 0; }
.mod-new, .mod-new p, .mod-new li, .mod-new-v span, .mod-new summary { overflow-wrap: anywhere; }
.mod-new-older { margin-top: var(--s3); }
.mod-working.waits { cursor: default; }
`;

// True while the installed mod can't be played until the player signs in to Plutonium or shows
// it the game folder.
export function waitsOnPlutonium(status) {
    if (!status || status.error) return false;
    const p = status.plutonium;
    if (!p || !p.installed) return false;
    if (!status.installed && !status.developer_copy) return false;
    if (status.game_running) return false;
    return !p.signed_in || !p.bo2_folder_ok;
}

// The box standing in for a waiting action's button: its label and "…", not clickable.
export function waiting(action) {
    return el("div", {
        class: "mod-working waits",
        role: "status",
        "aria-label": action.label,
        title: action.label,
        text: `${action.label}…`,
    });
}

// The watch: one for the whole page, looking every WATCH_MS at the entry's Plutonium facts.
const state = { timer: null, watching: "", asking: false, look: null, listening: false };

function stopWatch() {
    if (state.timer !== null) clearTimeout(state.timer);
    state.timer = null;
    state.watching = "";
    state.look = null;
}

export function watch(app, entry, status, here, reload) {
    const on = waitsOnPlutonium(status);
    let seen = on ? JSON.stringify(status.plutonium) : "";
    const key = on ? `${entry.id} ${seen}` : "";
    if (key === state.watching) return;
    stopWatch();
    if (!on) return;
    state.watching = key;
    if (!state.listening) {
        state.listening = true;
        document.addEventListener("visibilitychange", () => {
            if (!document.hidden && state.look) state.look();
        });
    }
    const look = async () => {
        if (state.asking || document.hidden || !here() || app.busy()) return;
        state.asking = true;
        let answer = null;
        try {
            answer = await app.call("status", { online: false, modId: entry.id });
        } catch {
            answer = null;
        } finally {
            state.asking = false;
        }
        if (state.watching !== key || !answer || !answer.plutonium) return;
        const now = JSON.stringify(answer.plutonium);
        if (now === seen) return;
        seen = now;
        reload();
    };
    state.look = look;
    const tick = () => {
        if (state.look !== look) return;
        state.timer = setTimeout(tick, WATCH_MS);
        look();
    };
    state.timer = setTimeout(tick, WATCH_MS);
}

// "New since": what came out after the installed version, kept per pair of versions.
const since = new Map();

// A release summary without a leading "{name} {version}: ", its first letter in upper case.
export function short(summary, name, version) {
    let text = summary ? String(summary) : "";
    const lead = `${name} ${version}: `;
    if (text.startsWith(lead)) text = text.slice(lead.length);
    return text ? text[0].toUpperCase() + text.slice(1) : "";
}

async function fetchSince(app, entry, status, attempt) {
    try {
        const answer = await app.call("releases", { modId: entry.id });
        const rows = answer && Array.isArray(answer.releases) ? answer.releases : [];
        const top = rows.findIndex((r) => r && r.version === status.latest);
        const mine = rows.findIndex((r) => r && r.version === status.installed);
        if (top < 0 || mine <= top) throw new Error("the installed version isn't below the newest");
        const skipped = rows.slice(top, mine).filter((r) => !r.pulled);
        attempt.older = Math.max(0, skipped.length - SHOWN);
        attempt.versions = await Promise.all(
            skipped.slice(0, SHOWN).map(async (row) => {
                let notes = null;
                try {
                    const n = await app.call("release_notes", { modId: entry.id, version: row.version });
                    if (n && n.notes_state === "ok" && n.notes) notes = n.notes;
                } catch {
                    notes = null;
                }
                const summary = (notes && notes.summary) || row.summary || "";
                return { version: row.version, summary, notes };
            }),
        );
        attempt.state = attempt.versions.length ? "done" : "failed";
    } catch {
        attempt.state = "failed";
        attempt.versions = [];
        attempt.older = 0;
    }
    attempt.at = Date.now();
}

export function noteLists(h, notes, list) {
    const out = [];
    for (const [heading, key] of [["Added", "added"], ["Fixed", "fixed"], ["Changed", "changed"]]) {
        const items = Array.isArray(notes[key]) ? notes[key] : [];
        if (!items.length) continue;
        out.push(h("div", { class: "mod-new-h", text: heading }));
        out.push(h("ul", {}, items.slice(0, 3).map((item) => h("li", {}, item))));
        if (items.length > 3) {
            out.push(h("div", { class: "mod-more", text: `and ${items.length - 3} more on What's new` }));
        }
    }
    list.append(...out);
}

export function knownIssues(h, issues) {
    const n = issues.length;
    return h(
        "details",
        { class: "mod-known" },
        h("summary", { text: `${n} known issue${n === 1 ? "" : "s"}` }),
        h("ul", {}, issues.map((item) => h("li", {}, item))),
    );
}

// Turns the changelog card just drawn into "New since {installed}" when an update waits and the
// releases in between are known.
export function news(app, card, entry, status, redraw, builder) {
    const h = builder || el;
    const up =
        status && status.update_available && !status.developer_copy && status.installed && status.latest;
    let attempt = null;
    if (up) {
        const key = `${status.installed}>${status.latest}`;
        attempt = since.get(key) || null;
        if (attempt && attempt.state === "failed" && Date.now() - attempt.at > RETRY_MS) attempt = null;
        if (!attempt) {
            attempt = { state: "asking", versions: [], older: 0, at: 0 };
            since.set(key, attempt);
            const mine = attempt;
            fetchSince(app, entry, status, mine).then(() => {
                if (mine.state === "done") redraw();
            });
        }
    }
    const show = Boolean(attempt && attempt.state === "done");
    if (!document.getElementById(SINCE_STYLE_ID)) {
        document.head.append(h("style", { id: SINCE_STYLE_ID }, STYLE));
    }
    card.classList.toggle("since", show);
    const title = card.querySelector(".card-title");
    const version = card.querySelector("#lib-changes-v");
    const summary = card.querySelector("#lib-changes-summary");
    const lists = card.querySelector("#lib-changes-lists");
    title.textContent = "";
    title.append(show ? "New since " : "New in ", version);
    if (!show) {
        summary.hidden = false;
        return;
    }
    version.textContent = status.installed;
    summary.hidden = true;
    lists.textContent = "";
    attempt.versions.forEach((v, i) => {
        lists.append(
            h("div", { class: "mod-new-v" }, h("b", { text: v.version }), h("span", {
                text: short(v.summary, entry.name, v.version),
            })),
        );
        if (v.notes) {
            noteLists(h, v.notes, lists);
            const issues = Array.isArray(v.notes.known_issues) ? v.notes.known_issues : [];
            if (i === 0 && issues.length) lists.append(knownIssues(h, issues));
        }
    });
    if (attempt.older > 0) {
        const n = attempt.older;
        lists.append(
            h(
                "div",
                { class: "mod-links mod-new-older" },
                h("button", {
                    type: "button",
                    class: "link quiet",
                    id: "lib-older",
                    text: `and ${n} earlier version${n === 1 ? "" : "s"}: see What's new`,
                    onclick: () => app.show("releases"),
                }),
            ),
        );
    }
}
