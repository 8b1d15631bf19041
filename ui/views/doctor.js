// Your setup: the setup check, what it found, Fix, the single findings' own actions, putting back
// what the app moved aside, and the log bundle.
import { el as h, isWorking, links, markWorking } from "./common.js";

const ICONS = { ok: "✓", fixed: "✓", problem: "!", note: "i" };
const ORDER = ["problem", "fixed", "note"];
const COULDNT = "Couldn't check right now. Check again in a moment.";
const CHANGED = "Your setup changed since the last check. Check it again to see where it stands.";
const OTHER_OWNER = "What you chose in the Library has its own checks there.";
const KEPT_ONE = "Show where it is kept";
const KEPT_MANY = "Show where they are kept";
const NONE_ASIDE = "There was nothing to move aside.";
// The window's focus coming back reads the setup again at most this often, as Home does.
const LOOK_MS = 3000;

const STYLE = `
.su-go { display: flex; flex-wrap: wrap; align-items: flex-start; gap: var(--s4); margin-top: var(--s5); }
.su-main { display: flex; flex-direction: column; align-items: flex-start; gap: 8px; flex: none;
    width: 320px; }
.su-main .btn-big { min-width: 240px; }
.su-quiet { display: flex; flex-wrap: wrap; gap: 2px; padding-top: 12px; }
.su-sub { font-size: var(--t-s); color: var(--text-2); max-width: 52ch; overflow-wrap: anywhere; }
.su-detail { line-height: 1.4; min-height: 2.8em; }
/* The summary line keeps its place, unseen, while a check runs, so the list doesn't move; so do
   the findings of the check before, which the one running answers anew. */
.doctor-summary.held, .findings.held { visibility: hidden; }
.su-what { list-style: none; padding: 0; margin: var(--s5) 0 0; display: grid;
    grid-template-columns: 1fr 1fr; gap: var(--s2); max-width: 760px; }
.su-what li { background: var(--bg-1); border: 1px solid var(--edge); border-radius: var(--r-m);
    padding: 12px 14px; }
.su-what b { display: block; font-weight: 600; color: var(--text); font-size: var(--t-m); }
.su-what span { color: var(--text-3); font-size: var(--t-s); }
.su-working { position: relative; align-self: stretch; min-width: 240px; min-height: 58px; border-radius: var(--r-l);
    background: var(--bg-3); border: 1px solid var(--edge-2); display: flex; align-items: center;
    justify-content: center; overflow: hidden; padding: 0 16px; }
.su-working span { position: relative; font-family: var(--display); font-weight: 700;
    font-size: var(--t-xl); line-height: 1; letter-spacing: 0.06em; text-transform: uppercase;
    white-space: nowrap; overflow: hidden; text-overflow: ellipsis; font-variant-numeric: tabular-nums; }
.su-working i { position: absolute; left: 0; top: 0; bottom: 0; width: var(--p, 0%);
    background: linear-gradient(90deg, rgba(122, 19, 11, 0.9), rgba(255, 106, 51, 0.85));
    transition: width 0.3s ease; }
.su-working.indeterminate i { width: 34%; animation: slide 1.4s ease-in-out infinite; }
.findings { max-width: 980px; }
.su-back { display: flex; flex-wrap: wrap; gap: 4px var(--s4); margin-top: var(--s2); }
`;

const plural = (n) => (n === 1 ? "" : "s");
const join = (parts) => parts.filter((p) => p).join(" ");
// A failure's message and fix joined by one blank, or its plain text.
function words(failure) {
    if (!failure || typeof failure !== "object") return String(failure);
    return join([failure.message, failure.fix]) || String(failure);
}

// What a status answer says of Plutonium and of the mod's folder (where it is, what is in place
// there, whether its files are whole by their sizes, and the stamp of what the folder holds, which
// changes when a file is written anew even where the quick check reads the same), as one text;
// null without an answer.
function facts(status) {
    if (!status || typeof status !== "object") return null;
    const check = status.files_check && typeof status.files_check === "object" ? status.files_check : null;
    const files = check
        ? [check.version, check.total, check.missing, check.changed, Boolean(check.unfinished)]
        : null;
    return JSON.stringify([
        status.plutonium ?? null,
        status.plutonium_was ?? null,
        status.mod_folder ?? null,
        status.installed ?? null,
        files,
        status.files_wrong ?? null,
        status.mod_folder_stamp ?? null,
    ]);
}

export const view = {
    id: "doctor",
    title: "Your setup",
    modes: ["online", "lan"],
    where: "any",
    mount,
};

function mount(panel, app) {
    let report = null;
    let working = null;
    let asideNow = 0;
    let busyWords = false;
    // An open_plutonium call is out: its button shows it working until the answer comes.
    let opening = false;
    // The check has been run for the current mod, so it runs again when what it found may have
    // changed; `here` while the view is shown; `mine` counts this view's runs and jobs under way;
    // `due` marks a check again that has to wait for them or for another job.
    let ran = false;
    let here = false;
    let running = false;
    let mine = 0;
    let due = false;
    // When the focus came back to the window last and the setup was read again for it.
    let lastLook = Date.now();

    if (!document.getElementById("su-style")) {
        document.head.append(h("style", { id: "su-style" }, STYLE));
    }
    const mainBox = h("div", { class: "su-main" });
    const logButton = h("button", {
        type: "button",
        class: "btn btn-quiet btn-small",
        text: "Get my game log",
        onclick: getLog,
    });
    const tiles = h(
        "ul",
        { class: "su-what" },
        [
            ["Plutonium", "on this PC, and you signed in"],
            ["Black Ops II", "the game folder Plutonium plays from"],
            ["The mod's files", "every one, against the release"],
            ["Other mods", "scripts that load into every game"],
        ].map(([t, d]) => h("li", {}, h("b", { text: t }), h("span", { text: d }))),
    );
    const summary = h("div", { class: "doctor-summary", hidden: true });
    const list = h("ul", { class: "findings" });
    const putBack = h("button", { type: "button", class: "link quiet", hidden: true, onclick: putBackFiles });
    const showKept = h("button", { type: "button", class: "link quiet", hidden: true, onclick: showWhereKept });
    const openYours = h("button", {
        type: "button",
        class: "link quiet",
        hidden: true,
        text: "Open Your files",
        onclick: openYourFiles,
    });
    panel.append(
        h(
            "div",
            { class: "screen-head" },
            h(
                "div",
                {},
                h("h1", { text: "Your setup" }),
                h("p", {
                    text:
                        "Plutonium, your sign-in, your Black Ops II folder and every file of the mod, checked in a " +
                        "second or two. It fixes what it safely can and tells you what it did.",
                }),
            ),
        ),
        h("div", { class: "su-go" }, mainBox, h("div", { class: "su-quiet" }, logButton)),
        tiles,
        summary,
        list,
        h("div", { class: "su-back" }, putBack, showKept, openYours),
    );

    const otherOwner = () => {
        const e = app.mod();
        return Boolean(e && e.owner && e.owner !== "core");
    };
    const modId = () => {
        const e = app.mod();
        return e && !otherOwner() ? e.id : null;
    };
    function setSummary(text) {
        summary.classList.remove("held");
        summary.textContent = text || "";
        summary.hidden = !text;
    }
    // Empties the summary line for a check that is starting: a line that shows keeps its place,
    // unseen, until the check's own words replace it.
    function holdSummary() {
        if (summary.hidden) return;
        summary.classList.add("held");
    }
    const progress = (p) => {
        if (!working) return;
        working.p = p;
        drawMain();
    };
    // The problems Fix acts on: "fix" and "repair", and the offline-only files it moves out as
    // well, unless a developer copy keeps Fix from changing anything (the summary counts the same).
    const fixable = () => {
        if (!report) return 0;
        const findings = report.findings.filter(Boolean);
        const developerCopy = findings.some((f) => f.id === "developer_copy");
        const fixes = (f) => f.action === "fix" || f.action === "repair" || (f.action === "deep_out" && !developerCopy);
        return findings.filter((f) => f.state === "problem" && fixes(f)).length;
    };

    function drawMain() {
        mainBox.textContent = "";
        if (working) {
            const p = working.p || {};
            const pct = p.total > 0 ? Math.min(100, Math.round((100 * p.done) / p.total)) : null;
            mainBox.append(
                h(
                    "div",
                    {
                        class: pct === null ? "su-working indeterminate" : "su-working",
                        role: "progressbar",
                        style: pct === null ? null : `--p: ${pct}%`,
                        "aria-valuenow": pct === null ? null : String(pct),
                        "aria-label": working.word,
                    },
                    h("i"),
                    h("span", { text: pct === null ? `${working.word}…` : `${working.word} · ${pct}%` }),
                ),
            );
            mainBox.append(h("div", { class: "su-sub su-detail", text: p.text || "" }));
            return;
        }
        const busy = app.busy();
        const n = fixable();
        const count = report ? (typeof report.set_aside === "number" ? report.set_aside : null) : asideNow;
        putBack.hidden = count === 0;
        putBack.textContent = count
            ? `Put back ${count} file${plural(count)} the app moved aside`
            : "Put back files the app moved aside";
        putBack.disabled = busy;
        const aside = report && Array.isArray(report.aside) ? report.aside : [];
        showKept.hidden = !aside.length;
        showKept.textContent = aside.length >= 2 ? KEPT_MANY : KEPT_ONE;
        openYours.hidden = !(report && report.your_files_kept);
        let main;
        if (!report) {
            main = h("button", { type: "button", class: "btn btn-fire btn-big", text: "Check my setup", onclick: () => check() });
        } else if (n > 0) {
            main = h("button", { type: "button", class: "btn btn-fire btn-big", text: `Fix ${n} problem${plural(n)}`, onclick: fix });
        } else {
            main = h("button", { type: "button", class: "btn", text: "Check again", onclick: () => check() });
        }
        main.disabled = busy;
        mainBox.append(main);
        if (otherOwner()) mainBox.append(h("div", { class: "su-sub", text: OTHER_OWNER }));
        if (report && n > 0) {
            mainBox.append(
                h("button", { type: "button", class: "link quiet", text: "Check again", disabled: busy, onclick: () => check() }),
            );
        }
        logButton.disabled = busy;
    }

    function actionButton(finding) {
        const action = finding.action;
        if (finding.state !== "problem" && finding.state !== "note") return null;
        if (finding.state === "problem" && (action === "fix" || action === "repair")) return null;
        const labels = {
            get_plutonium: "Get Plutonium",
            open_plutonium: "Open Plutonium",
            install: "Install",
            update: "Update",
            fix: "Fix",
            repair: "Fix",
            deep_out: "Move them out",
            plugins_aside: "Move them out",
            scripts_aside: "Move them aside",
        };
        if (!Object.hasOwn(labels, action)) return null;
        const button = h("button", {
            type: "button",
            class: "btn btn-small su-act",
            "data-action": action,
            disabled: app.busy(),
            text: labels[action],
            onclick: () => findingAction(action),
        });
        if (opening && action === "open_plutonium") markWorking(button, true);
        return button;
    }

    function drawReport() {
        tiles.hidden = true;
        list.textContent = "";
        if (report.old) {
            const at = report.at
                ? ` at ${report.at.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" })}`
                : "";
            list.append(
                h(
                    "li",
                    { class: "finding note su-old" },
                    h("span", { class: "icon", text: ICONS.note }),
                    h("div", { class: "t", text: `From your last check${at}: this check couldn't run.` }),
                    h("div"),
                ),
            );
        }
        const findings = report.findings.filter((f) => f && typeof f === "object");
        const shown = findings
            .filter((f) => f.state !== "ok")
            .map((f, i) => [f, i])
            .sort((a, b) => rank(a[0]) - rank(b[0]) || a[1] - b[1])
            .map(([f]) => f);
        const exact = report.exact && typeof report.exact === "object" ? report.exact : {};
        for (const f of shown) {
            const state = ICONS[f.state] ? f.state : "note";
            list.append(
                h(
                    "li",
                    { class: `finding ${state}` },
                    h("span", { class: "icon", text: ICONS[state] }),
                    h(
                        "div",
                        {},
                        h("div", {}, h("span", { class: "t", text: f.title }), f.state === "fixed" ? h("span", { class: "tag", text: "fixed" }) : null),
                        f.detail ? h("div", { class: "d", text: f.detail }) : null,
                        Object.hasOwn(exact, f.id)
                            ? h("details", { class: "exact" }, h("summary", { text: "Exact detail" }), h("pre", { text: exact[f.id] }))
                            : null,
                    ),
                    h("div", {}, actionButton(f)),
                ),
            );
        }
        const ok = findings.filter((f) => f.state === "ok");
        if (ok.length && !report.old) {
            list.append(
                h(
                    "li",
                    { class: "finding ok" },
                    h("span", { class: "icon", text: ICONS.ok }),
                    h(
                        "div",
                        {},
                        h("div", { class: "t", text: ok.length === findings.length ? "Everything is right" : "Everything else is right" }),
                        h(
                            "details",
                            { class: "exact" },
                            h("summary", { text: `What was checked (${ok.length})` }),
                            h("ul", {}, ok.map((f) => h("li", { text: f.detail ? `${f.title}: ${f.detail}` : f.title }))),
                        ),
                    ),
                    h("div"),
                ),
            );
        }
    }
    const rank = (f) => {
        const at = ORDER.indexOf(f.state);
        return at < 0 ? ORDER.length : at;
    };

    // A check (fix false) or a Fix, with an optional maker of a first message for the summary.
    // While it runs, the findings it answers anew keep their place, unseen.
    async function run(doFix, first) {
        ran = true;
        running = true;
        // A run beside another job is answered that the app is busy: a check again still waits.
        if (!app.busy()) due = false;
        list.classList.add("held");
        try {
            await own(() => runOnce(doFix, first));
        } finally {
            running = false;
            list.classList.remove("held");
        }
        if (due) again();
    }

    async function runOnce(doFix, first) {
        holdSummary();
        busyWords = false;
        const args = { fix: doFix, modId: modId() };
        let answer = null;
        let failure = null;
        // What status says of Plutonium and the mod's folder just before the check: the report
        // answers for that, and a look later that finds it changed checks again.
        let seen = null;
        const ask = async () => {
            seen = await readStatus();
            try {
                answer = await app.call("run_doctor", args);
            } catch (error) {
                failure = error;
            }
        };
        if (app.busy()) {
            await ask();
            busyWords = app.busy();
            drawMain();
        } else {
            working = { word: doFix ? "Fixing" : "Checking", p: null };
            drawMain();
            let started = false;
            await app.job(progress, async () => {
                started = true;
                await ask();
                working = null;
                drawMain();
            });
            if (!started) {
                working = null;
                setSummary("");
                drawMain();
                return;
            }
        }
        const lead = (r) => (first ? first(r) : "");
        if (failure) {
            setSummary(join([lead(null), words(failure)]));
            return;
        }
        if (!answer || typeof answer !== "object" || !answer.checked || !Array.isArray(answer.findings)) {
            let tail = "";
            if (answer && typeof answer === "object" && answer.checked === false) {
                tail = join([answer.summary, answer.busy && answer.busy.fix]);
            }
            setSummary(join([lead(null), tail || COULDNT]));
            if (report) {
                report.old = true;
                drawReport();
            }
            drawMain();
            return;
        }
        answer.at = new Date();
        answer.seen = seen;
        report = answer;
        drawReport();
        const fixed = Array.isArray(answer.fixed) ? answer.fixed.filter((t) => t) : [];
        setSummary(join([lead(answer), answer.summary, fixed.length ? `What it fixed: ${fixed.join(" ")}` : ""]));
        if (fixed.length) fixedHere();
        drawMain();
    }

    const check = (first) => run(false, first);

    // One of this view's runs or jobs: a check again asked for meanwhile runs once none is left.
    async function own(fn) {
        mine += 1;
        try {
            return await fn();
        } finally {
            mine -= 1;
        }
    }

    // The check again, without Fix, when what it found may no longer hold: at once while the view
    // is shown and no job runs, else once it is shown again or the jobs are done. Meanwhile a
    // report shown stands as from the last check, its summary held.
    function again() {
        if (!ran) return;
        if (here && mine === 0 && !app.busy()) {
            check();
            return;
        }
        due = true;
        if (here && !running && report && !report.old) {
            report.old = true;
            holdSummary();
            drawReport();
        }
    }
    // Tells the other views that a fix made here changed the setup (Home then reads its card again).
    const fixedHere = () => app.changed("mods", { by: "doctor" });

    async function fix() {
        const c = report && report.fix_confirm;
        if (c && !(await app.ask(c.title, c.text, c.yes, "Cancel"))) return;
        run(true);
    }

    async function findingAction(action) {
        if (action === "get_plutonium") {
            Promise.resolve(app.openLink(links().plutonium)).catch(() => {});
        } else if (action === "open_plutonium") {
            if (opening) return;
            showOpening(true);
            try {
                const text = await app.call("open_plutonium");
                if (text) setSummary(String(text));
            } catch (error) {
                setSummary(error.message);
            } finally {
                showOpening(false);
            }
        } else if (action === "install" || action === "update") {
            app.show("library");
            app.emit("library:act", { id: action, mod: report ? report.mod_id : null });
        } else if (action === "fix" || action === "repair") {
            fix();
        } else if (action === "deep_out") {
            let message;
            try {
                const r = await app.area("guard", "deep-out");
                message = (r && r.message) || "";
                if (Number((r && r.moved) || 0) > 0) fixedHere();
            } catch (error) {
                message = words(error);
            }
            check(() => message);
        } else if (action === "plugins_aside") {
            const yes = await app.ask(
                "Move these plugins out?",
                "They're moved into the app's own folder, not deleted. Put back, under the list, brings them back.",
                "Move out",
                "Cancel",
            );
            if (!yes) return;
            let message;
            try {
                const r = await app.area("guard", "plugins-aside");
                const moved = Number((r && r.moved) || 0);
                message = `Moved ${moved} file${plural(moved)} out.`;
                if (moved > 0) fixedHere();
            } catch (error) {
                message = words(error);
            }
            check(() => message);
        } else if (action === "scripts_aside") {
            const yes = await app.ask(
                "Move these files aside?",
                "They're moved into the app's own folder, not deleted. Your other mods that use them stop working " +
                    "until you put them back (the link under the list).",
                "Move aside",
                "Cancel",
            );
            if (!yes) return;
            let message = "";
            const done = await own(() => app.job(null, async () => {
                // Only what moved is fixed: a failure (scripts that stayed) says so and fixes
                // nothing, and so does an answer of nothing moved.
                try {
                    const n = Number(await app.call("scripts_aside")) || 0;
                    message = n > 0 ? `Moved ${n} file(s) aside.` : NONE_ASIDE;
                    if (n > 0) fixedHere();
                } catch (error) {
                    message = words(error);
                }
                return true;
            }));
            if (done) check(() => message);
            else if (due) again();
        }
    }

    function showOpening(on) {
        opening = on;
        for (const button of list.querySelectorAll('button[data-action="open_plutonium"]')) {
            markWorking(button, on, app.busy());
        }
    }

    async function putBackFiles() {
        if (app.busy()) return;
        working = { word: "Putting files back", p: null };
        drawMain();
        let count = 0;
        const failures = [];
        const done = await own(() => app.job(progress, async () => {
            try {
                count += Number(await app.call("scripts_back")) || 0;
            } catch (error) {
                failures.push(error.message);
            }
            try {
                const r = await app.area("guard", "plugins-back");
                count += Number(r && r.put_back) || 0;
            } catch (error) {
                failures.push(error.message);
            }
            return true;
        }));
        working = null;
        drawMain();
        if (!done) return;
        check((r) => {
            const parts = [];
            if (count) parts.push(`Put ${count} file${plural(count)} back where ${count === 1 ? "it was" : "they were"}.`);
            parts.push(...failures);
            const left = r && Array.isArray(r.aside) ? r.aside : [];
            for (const a of left) parts.push(a.why ? `Not put back: ${a.file}: ${a.why}.` : `Not put back: ${a.file}.`);
            if (left.length) {
                parts.push(
                    `${left.length === 1 ? "It is" : "They are"} still in the app's own folder: "${left.length === 1 ? KEPT_ONE : KEPT_MANY}" opens it.`,
                );
            }
            return join(parts) || "Nothing was put back.";
        });
    }

    async function getLog() {
        if (app.busy()) return;
        working = { word: "Saving your log", p: null };
        drawMain();
        await own(() => app.getLogs(progress, (text) => setSummary(text)));
        working = null;
        drawMain();
        if (due) again();
    }

    async function showWhereKept() {
        const first = report && Array.isArray(report.aside) ? report.aside[0] : null;
        if (!first) return;
        try {
            await app.call("show_file", { path: first.kept });
        } catch (error) {
            setSummary(words(error));
        }
    }

    async function openYourFiles() {
        try {
            await app.call("open_your_files", { modId: modId() });
        } catch (error) {
            setSummary(error.message);
        }
    }

    // Reads status: the count of files set aside, and what it says of Plutonium and the mod's
    // folder as one text (null when it can't be read).
    async function readStatus() {
        let s = null;
        try {
            s = await app.call("status", { online: false });
        } catch {
            s = null;
        }
        asideNow = s && typeof s.set_aside === "number" ? s.set_aside : 0;
        if (!report && !working) drawMain();
        return facts(s);
    }

    // When the window gets the focus back while the view shows a report, the setup is read again
    // (status, not the check): where Plutonium or the mod's folder changed since the check, the
    // check runs again without Fix, or, while another job runs, the report stands as from the
    // last check until it can.
    async function lookAgain() {
        if (!here || !ran || running || Date.now() - lastLook < LOOK_MS) return;
        lastLook = Date.now();
        const shown = report;
        const now = await readStatus();
        if (!here || running || !shown || shown !== report || shown.old || now === null) return;
        if (now !== shown.seen) again();
    }

    function forget(text) {
        report = null;
        list.textContent = "";
        tiles.hidden = false;
        setSummary(text);
        drawMain();
        readStatus();
    }

    app.on("busy", (busy) => {
        if (!busy && busyWords) {
            busyWords = false;
            setSummary("");
        }
        for (const button of list.querySelectorAll("button.su-act")) {
            button.disabled = Boolean(busy) || isWorking(button);
        }
        logButton.disabled = Boolean(busy);
        putBack.disabled = Boolean(busy);
        if (!working) drawMain();
    });
    // A check asked for while one runs is the one running.
    app.on("doctor:run", (doFix) => {
        if (!doFix && running) return;
        run(Boolean(doFix));
    });
    app.onMod(() => {
        ran = false;
        due = false;
        forget("");
    });
    // Each time the view is shown (the first time too: a view is shown once it is mounted), the
    // check runs again once it has been run, else the count of scripts set aside is read again.
    app.on("show", (id) => {
        here = id === view.id;
        if (!here) return;
        if (ran) {
            if (!running) again();
        } else if (!working) readStatus();
    });
    // What Home reads of Plutonium changed: it came, went, or is in another folder.
    app.onChanged("plutonium", () => again());
    app.on("job-done", () => {
        if (due && mine === 0) again();
    });
    window.addEventListener("focus", () => lookAgain());
    app.onChanged(["mods", "plutonium-folder", "mode"], (change) => {
        if (!report) return;
        const mods = change.data && change.data.mods;
        if (mods && mods.by === "doctor") return;
        forget(CHANGED);
    });

    drawMain();
}
