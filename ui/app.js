// The page core: loads the views, lists the catalogue, shows Home and runs the window tour.
import { views, groups, names } from "./views/registry.js";

const bridge = window.__vantrelBridge;
const loaded = [];
const mounted = new Set();
let shown = null;
let currentMod = null;
const modListeners = [];

function call(command, args = {}) {
    return bridge.invoke(command, args);
}

function note(what, ids) {
    call("window_note", { what, ids: ids.map(String) }).catch(() => {});
}

const app = {
    call,
    mod: () => currentMod,
    onMod(fn) { modListeners.push(fn); },
    show,
};
window.vantrel = app;

bridge.listen("kirv-progress", (event) => {
    const box = document.getElementById("progress");
    const p = event.payload;
    box.hidden = false;
    box.querySelector(".progress-text").textContent = p.text;
    box.querySelector(".fill").style.width =
        p.total > 0 ? Math.min(100, (100 * p.done) / p.total).toFixed(1) + "%" : "";
});

function drawNav() {
    const nav = document.getElementById("nav");
    nav.textContent = "";
    for (const group of groups) {
        for (const id of group.ids) {
            const v = loaded.find((x) => x.id === id);
            if (!v) continue;
            const button = document.createElement("button");
            button.className = "tab" + (shown === id ? " active" : "");
            button.dataset.tab = id;
            button.textContent = names[id] || v.title;
            button.addEventListener("click", () => show(id));
            nav.append(button);
        }
    }
}

function show(id) {
    const v = loaded.find((x) => x.id === id);
    if (!v) return;
    shown = id;
    for (const section of document.querySelectorAll("#views > .panel")) {
        section.hidden = section.id !== "tab-" + id;
    }
    drawNav();
    if (mounted.has(id)) return;
    mounted.add(id);
    const section = document.getElementById("tab-" + id);
    try {
        v.mount(section, app);
        note("mounted", [id]);
    } catch (error) {
        section.textContent = `This part of the app didn't start (${error}).`;
        note("view_failed", [id]);
    }
}

function setMod(entry) {
    currentMod = entry;
    for (const fn of modListeners) {
        try { fn(entry); } catch (e) { console.error("onMod", e); }
    }
}

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function start() {
    const results = await Promise.allSettled(views.map((load) => load()));
    const skipped = [];
    results.forEach((result, i) => {
        if (result.status !== "fulfilled") {
            console.warn(`view ${i} skipped`, result.reason);
            skipped.push(i);
            return;
        }
        const v = result.value.view;
        if (!v || !v.id || typeof v.mount !== "function" || loaded.some((x) => x.id === v.id)) {
            console.warn(`view ${i} is not a view`);
            return;
        }
        loaded.push(v);
        const section = document.createElement("section");
        section.id = "tab-" + v.id;
        section.className = "panel";
        section.hidden = true;
        document.getElementById("views").append(section);
    });
    note("views", loaded.map((v) => v.id));
    if (skipped.length) note("skipped", skipped);

    let first = null;
    try {
        const list = await call("library_list");
        if (Array.isArray(list) && list.length) first = list[0];
    } catch (error) {
        console.error("library", error);
    }
    document.body.dataset.mode = "online";
    show(loaded.some((v) => v.id === "library") ? "library" : loaded[0] && loaded[0].id);
    setMod(first);

    let tour = false;
    try { tour = (await call("window_tour")) === true; } catch (e) { tour = false; }
    if (tour) {
        const back = shown;
        for (const v of loaded) {
            show(v.id);
            await wait(2500);
            await call("window_text", { id: v.id, text: document.body.innerText || "" }).catch(() => {});
        }
        show(back);
    }
}

start();
