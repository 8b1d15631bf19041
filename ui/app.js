// The page core: the one app object the views get. Calls to the backend, one job at a time with
// its progress, the dialog, the log box, the bus and batched change notices, navigation, and the
// start (with the window tour when the backend asks for it).
import { views as loaders, groups, names } from "./views/registry.js";
import { progressInto } from "./views/common.js";

const bridge = window.__vantrelBridge;
const MODE = "online";
const CHANGE_DELAY_MS = 150;
const TOUR_STEP_MS = 2500;
const FALLBACK_MOD_NAME = "Grelmoor";
const WORKING = "Working…";
const TITLE_READY = "Your log is ready";
const TITLE_NO_GAME_LOG = "Saved, but the game has no log yet";
const FOCUS_AREAS = ".mod-quiet, .mod-go, section, .panel";
// The progress stages of a wait that "Stop waiting" ends: Install's wait for Plutonium, and Play's
// until the game is seen starting (done 1 of 2).
const WAIT_STAGE = "wait";
const PLAY_STAGE = "launch";
// The window's word that a job which a page before this one started still runs, or has ended.
const EARLIER_JOB = "earlier-job";
// What the window tour measures besides every element with an id.
const BOXED = [
    ".result", ".btn-big", ".btn-quiet", ".mod-menu", ".lib-card", ".finding", ".mod-working", ".mod-working>span",
    ".mod-detail", ".su-working", ".ab-path", ".ab-input",
];

// The error every failed call throws; its text form is its message.
export class CallError extends Error {
    constructor(value) {
        const isObject = value !== null && typeof value === "object";
        const message = isObject && value.message != null ? String(value.message) : String(value);
        super(message);
        this.name = "CallError";
        this.code = isObject && typeof value.code === "string" && value.code ? value.code : "error";
        this.fix = isObject && typeof value.fix === "string" ? value.fix : "";
        this.refused = isObject && value.refused === true;
        this.details = isObject && value.details !== undefined ? value.details : null;
    }
    toString() {
        return this.message;
    }
}

const byId = (id) => document.getElementById(id);
const shownInMode = (v) => !Array.isArray(v.modes) || v.modes.includes(MODE);

// The core's state.
const busHandlers = new Map();
const changeListeners = [];
const pendingChanges = new Map();
let changeTimer = null;
let busyNow = false;
let progressTarget = null;
let current = null;
const modListeners = [];
const loaded = [];
const mounted = new Set();
let shown = null;
let anyShown = false;
let lit = null;
let lastBundle = null;
let appVersionAnswer = null;
let justUpdated = null;
let closeDialog = null;
let measuring = false;
let jobSteps = 0;
// A job that a page before this one started and the backend still runs, as the window told
// last ({ stop }: the arguments of stop_launch when its wait can be stopped), or null; and the
// function that ends the job of this page that stands for it while it runs. `earlierWaits` while
// its last progress says it waits (the only time "Stop waiting" is offered for it); `stopPress`
// "out" while a press of that button is out, "stopped" once it was answered that the wait stopped,
// null otherwise.
let earlier = null;
let endEarlier = null;
let earlierWaits = false;
let stopPress = null;
// The calls out now, and what waits until none is.
let callsOut = 0;
const whenAnswered = [];

async function call(command, args = {}) {
    callsOut += 1;
    try {
        return await bridge.invoke(command, args);
    } catch (value) {
        throw new CallError(value);
    } finally {
        callsOut -= 1;
        if (callsOut === 0 && whenAnswered.length) setTimeout(callsAnswered, 0);
    }
}

// Runs fn once no call is out: at once when none is, else once the last has been answered and
// what its answer started has had its turn.
function afterCalls(fn) {
    whenAnswered.push(fn);
    setTimeout(callsAnswered, 0);
}

function callsAnswered() {
    if (callsOut) return;
    for (const fn of whenAnswered.splice(0)) fn();
}

function area(name, verb, args = {}) {
    return call(`${name}_call`, { verb, args });
}

function note(what, ids) {
    try {
        Promise.resolve(bridge.invoke("window_note", { what, ids: ids.map(String) })).catch(() => {});
    } catch {
        // a note is never worth a failure
    }
}

// Bus.
function on(name, fn) {
    if (!busHandlers.has(name)) busHandlers.set(name, []);
    busHandlers.get(name).push(fn);
}

function emit(name, data) {
    for (const fn of (busHandlers.get(name) || []).slice()) {
        try {
            fn(data);
        } catch (error) {
            console.error(name, error);
        }
    }
}

// Change notices: a burst within 150 ms reaches each listener as one batch.
function changed(what, data) {
    pendingChanges.set(what, data);
    if (changeTimer !== null) clearTimeout(changeTimer);
    changeTimer = setTimeout(sendChanges, CHANGE_DELAY_MS);
}

function onChanged(what, fn) {
    const wanted = what === "*" ? "*" : (Array.isArray(what) ? what : [what]).map(String);
    changeListeners.push({ wanted, fn });
}

function sendChanges() {
    changeTimer = null;
    const batch = [...pendingChanges];
    pendingChanges.clear();
    for (const { wanted, fn } of changeListeners.slice()) {
        const matching = batch.filter(([name]) => wanted === "*" || wanted.includes(name));
        if (!matching.length) continue;
        const data = {};
        for (const [name, value] of matching) data[name] = value;
        try {
            fn({ what: matching.map(([name]) => name), data });
        } catch (error) {
            console.error("onChanged", error);
        }
    }
}

// The current mod.
function setMod(entry) {
    current = entry;
    for (const fn of modListeners.slice()) {
        try {
            fn(entry);
        } catch (error) {
            console.error("onMod", error);
        }
    }
}

// Jobs: one at a time; progress events go to the running job.
function toProgress(target, value) {
    try {
        target(value);
    } catch (error) {
        console.error("progress", error);
    }
}

// A step of the running job's progress, drawn by the job's progress function.
function step(value) {
    toProgress(progressTarget, value);
    measureStep();
}

async function job(onProgress, fn) {
    if (busyNow) return null;
    busyNow = true;
    progressTarget = typeof onProgress === "function" ? onProgress : null;
    jobSteps = 0;
    emit("busy", true);
    try {
        if (progressTarget) step({ text: WORKING, done: 0, total: 0 });
        return await fn();
    } finally {
        busyNow = false;
        const target = progressTarget;
        progressTarget = null;
        if (target) toProgress(target, null);
        emit("busy", false);
        emit("job-done");
        measureDone();
        if (earlier && !endEarlier) followEarlier();
    }
}

bridge.listen("kirv-progress", (event) => {
    if (progressTarget) step(event ? event.payload : null);
});

// A job that a page before this one started (its process ended while the job ran) goes on in
// the backend: this page runs a job of its own until the window says it has ended, so the views
// offer no job meanwhile and read again what they show when it ends. Its progress shows in a box
// over the corner of the main area, with "Stop waiting" when its wait can be stopped.
bridge.listen(EARLIER_JOB, (event) => {
    const told = event && event.payload && typeof event.payload === "object" ? event.payload : {};
    earlier = told.running === true ? { stop: told.stop && typeof told.stop === "object" ? told.stop : null } : null;
    followEarlier();
});

function followEarlier() {
    if (!earlier) {
        if (endEarlier) endEarlier();
        return;
    }
    drawStop();
    if (endEarlier || busyNow) return;
    const draw = progressInto(byId("still"), byId("still-text"), byId("still-fill"));
    job(
        (p) => {
            draw(p);
            earlierStep(p);
        },
        () => {
            return new Promise((resolve) => {
                endEarlier = () => {
                    endEarlier = null;
                    resolve();
                };
            });
        },
    );
}

// Whether a job's progress says it waits, by the rule Home offers "Stop waiting" by: an Install
// while it waits for Plutonium, a Play until the game is seen starting.
function waitsNow(p) {
    return Boolean(p) && (p.stage === WAIT_STAGE || (p.stage === PLAY_STAGE && !(p.done > 0)));
}

// A step of the earlier job: a wait that begins offers "Stop waiting" anew, whatever an earlier
// press said, and so does a wait that goes on after a press was answered that it stopped (the
// window hands a job's progress to the page before the answers that follow it); the end of the
// job takes the button and what it said away.
function earlierStep(p) {
    const waits = waitsNow(p);
    if (waits && (!earlierWaits || stopPress === "stopped")) {
        stopPress = null;
        sayStill("");
    }
    if (!p) sayStill("");
    earlierWaits = waits;
    drawStop();
}

function drawStop() {
    const stop = byId("still-stop");
    stop.hidden = !(earlier && earlier.stop && earlierWaits);
    stop.disabled = stopPress !== null;
}

function sayStill(text) {
    const said = byId("still-said");
    said.textContent = text;
    said.hidden = !text;
}

// "Stop waiting" for the earlier job: once stopped, the job ends and its box goes; a press that
// stopped nothing (the wait had just ended, say) or failed says so, and the button can be pressed
// again.
function wireStill() {
    const stop = byId("still-stop");
    stop.addEventListener("click", async () => {
        if (!earlier || !earlier.stop || !earlierWaits || stopPress) return;
        stopPress = "out";
        sayStill("");
        drawStop();
        let said = "";
        try {
            const answer = await call("stop_launch", earlier.stop);
            if (answer && answer.stopped === true) {
                if (stopPress === "out") stopPress = "stopped";
                return;
            }
            said = answer && answer.message ? String(answer.message) : "";
        } catch (error) {
            said = error.message;
        }
        stopPress = null;
        if (earlier) sayStill(said);
        drawStop();
    });
}

// The keyboard focus. WebKit leaves :focus-visible off for focus that script moves after a click,
// so the root element carries the class "keys" from a key press until the next press of a mouse
// button, and the stylesheet draws the focus ring while it is there (and always inside a dialog).
// The button pressed last stands in for the focus where a click didn't focus it.
let lastPressed = null;

function watchInput() {
    const root = document.documentElement;
    document.addEventListener("keydown", () => root.classList.add("keys"), true);
    document.addEventListener("mousedown", () => root.classList.remove("keys"), true);
    document.addEventListener(
        "click",
        (event) => {
            const pressed = event.target && event.target.closest ? event.target.closest("button") : null;
            if (pressed) lastPressed = pressed;
        },
        true,
    );
}

// The element a dialog gives the focus back to when it closes.
function focusOwner() {
    const active = document.activeElement;
    if (active && active !== document.body && active !== document.documentElement) return active;
    return lastPressed || active;
}

// Keeps the keyboard inside an open dialog until the returned function is called: Tab and
// Shift+Tab move forwards and backwards through stops(), wrapping at both ends, instead of the
// browser's own focus move; Escape calls onEscape. Runs ahead of every other key handler.
function holdKeys(stops, onEscape) {
    const onKey = (event) => {
        if (event.key === "Escape") {
            event.preventDefault();
            event.stopPropagation();
            onEscape();
        } else if (event.key === "Tab") {
            event.preventDefault();
            event.stopPropagation();
            const order = stops();
            if (!order.length) return;
            const at = order.indexOf(document.activeElement);
            const step = event.shiftKey ? -1 : 1;
            const next = at < 0 ? (event.shiftKey ? order.length - 1 : 0) : at + step;
            order[(next + order.length) % order.length].focus();
        }
    };
    document.addEventListener("keydown", onKey, true);
    return () => document.removeEventListener("keydown", onKey, true);
}

// The dialog.
function isUsable(element) {
    if (!element || !element.isConnected || element.disabled) return false;
    for (let node = element; node && node.nodeType === 1; node = node.parentElement) {
        if (node.hidden || getComputedStyle(node).display === "none") return false;
    }
    return true;
}

function firstUsableButton(root) {
    if (!root) return null;
    return [...root.querySelectorAll("button")].find(isUsable) || null;
}

function giveFocusBack(before) {
    let target = isUsable(before) ? before : null;
    if (!target && before && before.closest) target = firstUsableButton(before.closest(FOCUS_AREAS));
    if (!target) target = firstUsableButton(document.querySelector(".panel.active"));
    if (target) target.focus();
}

function ask(title, text, yes, cancel = "Cancel") {
    if (closeDialog) closeDialog(false);
    return new Promise((resolve) => {
        const modal = byId("modal");
        const textBox = byId("modal-text");
        const yesButton = byId("modal-yes");
        const noButton = byId("modal-no");
        const before = focusOwner();
        const hasCancel = cancel !== null && cancel !== undefined && cancel !== "";
        byId("modal-title").textContent = title;
        textBox.textContent = text;
        yesButton.textContent = yes;
        noButton.textContent = hasCancel ? cancel : "";
        noButton.hidden = !hasCancel;
        modal.setAttribute("role", "dialog");
        modal.setAttribute("aria-modal", "true");
        modal.setAttribute("aria-labelledby", "modal-title");
        modal.hidden = false;
        const scrolls = textBox.scrollHeight > textBox.clientHeight;
        if (scrolls) textBox.tabIndex = 0;
        else textBox.removeAttribute("tabindex");
        const order = [scrolls ? textBox : null, hasCancel ? noButton : null, yesButton].filter(
            Boolean,
        );

        const onYes = () => close(true);
        const onNo = () => close(false);
        const release = holdKeys(
            () => order,
            () => close(false),
        );
        function close(result) {
            closeDialog = null;
            modal.hidden = true;
            yesButton.removeEventListener("click", onYes);
            noButton.removeEventListener("click", onNo);
            release();
            giveFocusBack(before);
            resolve(result);
        }
        closeDialog = close;
        yesButton.addEventListener("click", onYes);
        noButton.addEventListener("click", onNo);
        (hasCancel ? noButton : yesButton).focus();
    });
}

function tell(title, text) {
    return ask(title, text, "OK", null);
}

// The log box: a dialog like the other, its focus on "Done" while it is open, given back to the
// button that asked for the log when it closes.
let closeLogBox = null;

function showLogBox(before) {
    if (closeLogBox) closeLogBox();
    const box = byId("logbox");
    box.hidden = false;
    const release = holdKeys(
        () => [...box.querySelectorAll("button")].filter(isUsable),
        () => closeLogBox(),
    );
    closeLogBox = () => {
        closeLogBox = null;
        release();
        box.hidden = true;
        giveFocusBack(before);
    };
    byId("logbox-done").focus();
}

// The log bundle.
async function getLogs(onProgress, onError) {
    const before = focusOwner();
    try {
        await job(onProgress, async () => {
            const bundle = await call("save_logs");
            lastBundle = bundle;
            byId("logbox-title").textContent = bundle.no_game_log ? TITLE_NO_GAME_LOG : TITLE_READY;
            byId("logbox-text").textContent = bundle.message;
            const list = byId("logbox-list");
            list.textContent = "";
            for (const item of bundle.included || []) {
                const li = document.createElement("li");
                li.textContent = item;
                list.append(li);
            }
            byId("logbox-copy").hidden = !bundle.tail;
            byId("logbox-copied").hidden = true;
            showLogBox(before);
        });
    } catch (error) {
        if (typeof onError === "function") onError(String(error));
    }
}

async function copyText(text) {
    try {
        await navigator.clipboard.writeText(text);
        return true;
    } catch {
        const area = document.createElement("textarea");
        area.value = text;
        area.setAttribute("readonly", "");
        area.style.position = "fixed";
        area.style.opacity = "0";
        document.body.append(area);
        area.select();
        let worked = false;
        try {
            worked = document.execCommand("copy") === true;
        } catch {
            worked = false;
        }
        area.remove();
        return worked;
    }
}

function wireLogBox() {
    byId("logbox-done").addEventListener("click", () => {
        if (closeLogBox) closeLogBox();
    });
    byId("logbox-show").addEventListener("click", () => {
        if (!lastBundle) return;
        Promise.resolve(bridge.invoke("show_file", { path: lastBundle.path })).catch(() => {});
    });
    byId("logbox-copy").addEventListener("click", async () => {
        if (!lastBundle || !lastBundle.tail) return;
        const name = current && current.name ? current.name : FALLBACK_MOD_NAME;
        const text = `${name} game log (the end):\n\`\`\`\n${lastBundle.tail}\n\`\`\``;
        byId("logbox-copied").hidden = !(await copyText(text));
    });
}

// Navigation.
function drawNav() {
    const nav = byId("tabs");
    nav.textContent = "";
    const named = new Set(groups.flatMap((g) => g.ids));
    const all = [...groups, { title: "More", ids: loaded.map((v) => v.id).filter((id) => !named.has(id)) }];
    for (const group of all) {
        const items = group.ids
            .map((id) => loaded.find((v) => v.id === id))
            .filter((v) => v && shownInMode(v));
        if (!items.length) continue;
        const box = document.createElement("div");
        box.className = group.foot ? "nav-group foot" : "nav-group";
        if (group.title) {
            const head = document.createElement("div");
            head.className = "nav-head";
            head.textContent = group.title;
            box.append(head);
        }
        const list = document.createElement("div");
        list.setAttribute("role", "tablist");
        list.setAttribute("aria-label", group.title || "Places");
        list.setAttribute("aria-orientation", "vertical");
        for (const v of items) {
            const tab = document.createElement("button");
            tab.type = "button";
            tab.className = v.id === lit ? "tab active" : "tab";
            tab.dataset.tab = v.id;
            tab.setAttribute("role", "tab");
            tab.setAttribute("aria-selected", v.id === lit ? "true" : "false");
            const label = document.createElement("span");
            label.className = "nav-name";
            label.textContent = names[v.id] || v.title;
            tab.append(label);
            tab.addEventListener("click", () => show(v.id));
            list.append(tab);
        }
        box.append(list);
        const newest = appVersionAnswer && appVersionAnswer.newest;
        if (group.ids.includes("about") && appVersionAnswer && appVersionAnswer.newer === true && newest) {
            const noteButton = document.createElement("button");
            noteButton.type = "button";
            noteButton.className = "nav-note";
            noteButton.textContent = `A newer app is out: ${newest.version}`;
            noteButton.addEventListener("click", () => show("about"));
            box.append(noteButton);
        }
        nav.append(box);
    }
    const showing = loaded.find((v) => v.id === shown);
    if (!showing || !shownInMode(showing)) {
        const first = loaded.find(shownInMode);
        if (first) show(first.id);
    }
}

function show(id) {
    const v = loaded.find((x) => x.id === id);
    if (!v || !shownInMode(v)) return;
    if (!mounted.has(id)) {
        mounted.add(id);
        const section = byId(`tab-${id}`);
        try {
            v.mount(section, app);
            note("mounted", [id]);
        } catch (error) {
            section.textContent = `This part of the app didn't start (${String(error)}).`;
            console.error(`view ${id} failed to start`, error);
            note("view_failed", [id]);
        }
    }
    const firstView = !anyShown;
    anyShown = true;
    shown = id;
    lit = id;
    for (const tab of document.querySelectorAll("#tabs .tab")) {
        const on = tab.dataset.tab === lit;
        tab.classList.toggle("active", on);
        tab.setAttribute("aria-selected", on ? "true" : "false");
    }
    for (const panel of document.querySelectorAll(".panel")) {
        const on = panel.id === `tab-${id}`;
        panel.classList.toggle("active", on);
        panel.classList.toggle("first-view", on && firstView);
    }
    emit("show", id);
    measureShown(id);
}

// The newer-app check.
async function checkAppVersion() {
    try {
        appVersionAnswer = await call("app_version");
    } catch (error) {
        appVersionAnswer = { problem: { code: error.code, message: error.message } };
    }
    drawNav();
    changed("app-version", appVersionAnswer);
    return appVersionAnswer;
}

function openLink(url) {
    return bridge.invoke("open_link", { url });
}

const app = {
    call,
    area,
    mod: () => current,
    onMod(fn) {
        modListeners.push(fn);
    },
    setMod,
    show,
    on,
    emit,
    changed,
    onChanged,
    ask,
    tell,
    job,
    busy: () => busyNow,
    getLogs,
    openLink,
    appVersion: () => appVersionAnswer,
    appJustUpdated: () => justUpdated,
    checkAppVersion,
};

// The window tour: every view shown in turn and its text handed to the backend, then what the
// page's faces and style came to.
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function pageFacts() {
    const lines = [];
    const style = getComputedStyle(document.body);
    lines.push(`body: ${style.backgroundColor}; ${style.fontFamily}`);
    if (document.fonts) {
        const faces = [...document.fonts];
        await Promise.allSettled(faces.map((face) => face.load()));
        for (const face of faces) {
            const family = face.family.replace(/^["']|["']$/g, "");
            lines.push(`font ${family} ${face.weight}: ${face.status}`);
        }
    }
    return lines.join("\n");
}

// The boxes of the shown view's elements whose fit the layout promises (and of an open dialog's, and
// of the box of a job that a page before this one started), each followed by the box of its own
// content, in window pixels, and by the height it shows of what it holds, the height that needs,
// and whether it cuts off what stands out of it (1, else 0): one line per element, "{name} {left}
// {top} {width} {height} text {left} {top} {width} {height} shows {height} needs {height} cuts
// {0|1}", under a first line with the window's size.
// An element is named by its id, else by the first class of BOXED it has and its place among the
// elements of that name; every element with an id is measured too.
function boxes(digits = 0) {
    const scale = 10 ** digits;
    const whole = (r) => [r.left, r.top, r.width, r.height].map((n) => Math.round(n * scale) / scale).join(" ");
    const lines = [`window ${window.innerWidth} ${window.innerHeight}`];
    const count = new Map();
    const roots = [document.querySelector(".panel.active"), byId("still"), byId("modal"), byId("logbox")];
    for (const root of roots.filter((r) => r && !r.hidden)) {
        for (const element of root.querySelectorAll(["[id]", ...BOXED].join(", "))) {
            if (!element.getClientRects().length) continue;
            let name = element.id ? `#${element.id}` : BOXED.find((s) => element.matches(s));
            const n = (count.get(name) || 0) + 1;
            count.set(name, n);
            if (!element.id && n > 1) name += `[${n}]`;
            const range = document.createRange();
            range.selectNodeContents(element);
            const inner = range.getBoundingClientRect ? whole(range.getBoundingClientRect()) : "0 0 0 0";
            const style = getComputedStyle(element);
            const cuts = !style.display.startsWith("inline") && ["hidden", "clip"].includes(style.overflowY);
            const fill = `shows ${element.clientHeight} needs ${element.scrollHeight} cuts ${cuts ? 1 : 0}`;
            lines.push(`${name} ${whole(element.getBoundingClientRect())} text ${inner} ${fill}`);
        }
    }
    return lines.join("\n");
}

// After the tour, while the tour is on, the page keeps measuring what moves: the boxes of a view
// shown again once it has settled ("{id}-shown", after its text, "{id}-shown-text"), and of the
// shown view at each step of a job's progress ("{id}-job-{n}", n from 1 for the job's first step,
// "Working…"), and the text of the shown view once a job has ended, the view has drawn its answer
// and every call the page made meanwhile has been answered ("{id}-done-text"). The boxes are to a
// tenth of a pixel and end with the line "end".
function saveBoxes(name) {
    const text = `${boxes(1)}\nend`;
    return Promise.resolve(bridge.invoke("window_text", { id: name, text })).catch(() => {});
}

// Once the view's panel has arrived: its arrival moves it, and a busy machine may draw its frames
// late.
async function arrived(id) {
    const panel = byId(`tab-${id}`);
    const moving = panel && typeof panel.getAnimations === "function" ? panel.getAnimations() : [];
    await Promise.allSettled(moving.map((animation) => animation.finished));
}

function measureShown(id) {
    if (!measuring) return;
    setTimeout(async () => {
        if (shown !== id) return;
        await arrived(id);
        if (shown !== id) return;
        const panel = byId(`tab-${id}`);
        const text = (panel && panel.innerText) || "";
        await Promise.resolve(bridge.invoke("window_text", { id: `${id}-shown-text`, text })).catch(() => {});
        if (shown === id) saveBoxes(`${id}-shown`);
    }, TOUR_STEP_MS);
}

function measureStep() {
    if (measuring && shown) saveBoxes(`${shown}-job-${++jobSteps}`);
}

// The view draws a job's answer as the job's promise settles, before the page's next task; the
// views read again what they show as the job ends, and the text is taken once they have their
// answers.
function measureDone() {
    if (!measuring || !shown) return;
    const id = shown;
    afterCalls(() => {
        const panel = byId(`tab-${id}`);
        const text = (panel && panel.innerText) || "";
        Promise.resolve(bridge.invoke("window_text", { id: `${id}-done-text`, text })).catch(() => {});
    });
}

async function tour() {
    const back = shown;
    for (const v of loaded.filter(shownInMode)) {
        show(v.id);
        await pause(TOUR_STEP_MS);
        await arrived(v.id);
        const text = (document.body && document.body.innerText) || "";
        await Promise.resolve(bridge.invoke("window_text", { id: v.id, text })).catch(() => {});
        await Promise.resolve(bridge.invoke("window_text", { id: `${v.id}-boxes`, text: boxes() })).catch(
            () => {},
        );
    }
    const facts = await pageFacts().catch((error) => `facts: ${String(error)}`);
    await Promise.resolve(bridge.invoke("window_text", { id: "page", text: facts })).catch(() => {});
    measuring = true;
    if (back) show(back);
}

async function start() {
    // The catalogue is asked for while the views load: Home is drawn with its first entry.
    const catalogue = call("library_list");
    catalogue.catch(() => {});
    const results = await Promise.allSettled(loaders.map((load) => load()));
    const skipped = [];
    results.forEach((result, i) => {
        if (result.status !== "fulfilled") {
            console.warn(`view ${i} skipped`, result.reason);
            skipped.push(i);
            return;
        }
        const v = result.value && result.value.view;
        if (!v || !v.id || typeof v.mount !== "function" || loaded.some((x) => x.id === v.id)) {
            console.warn(`view ${i} is not a view`);
            return;
        }
        loaded.push(v);
        const section = document.createElement("section");
        section.id = `tab-${v.id}`;
        section.className = "panel";
        byId("views").append(section);
    });
    note(
        "views",
        loaded.map((v) => v.id),
    );
    if (skipped.length) note("skipped", skipped);

    try {
        const list = await catalogue;
        if (Array.isArray(list) && list.length) current = list[0];
    } catch (error) {
        console.error("library", error);
    }
    const first = loaded.some((v) => v.id === "library") ? "library" : null;

    document.body.dataset.mode = MODE;
    drawNav();
    changed("mode", MODE);

    drawNav();
    if (first && !mounted.has(first)) show(first);
    setMod(current);

    try {
        const started = await call("app_started");
        if (started && started.updated) justUpdated = started.updated;
    } catch (error) {
        console.error("app_started", error);
    }
    checkAppVersion();

    let touring = false;
    try {
        touring = (await bridge.invoke("window_tour")) === true;
    } catch {
        touring = false;
    }
    if (touring) await tour();
}

watchInput();
wireLogBox();
wireStill();
window.vantrel = app;
for (const element of document.querySelectorAll("[data-url]")) {
    element.addEventListener("click", () => {
        openLink(element.dataset.url).catch((error) => console.warn("open_link", error));
    });
}
export const started = start();
