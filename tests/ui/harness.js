// Runs the page's real modules in jsdom with a fake bridge and a clock the test moves by hand.
import { readFileSync } from "node:fs";
import { JSDOM } from "jsdom";

export const UI = new URL("../../ui/", import.meta.url);
// The page as the build configures it: each @NAME@ becomes the cache variable's default.
const CMAKE = readFileSync(new URL("../../CMakeLists.txt", import.meta.url), "utf8");
const DEFAULTS = Object.fromEntries(
    [...CMAKE.matchAll(/set\((VANTREL_\w+) "([^"]*)" CACHE/g)].map((m) => [m[1], m[2]]),
);
const PAGE = readFileSync(new URL("index.html", UI), "utf8").replace(
    /@(VANTREL_\w+)@/g,
    (whole, name) => DEFAULTS[name] ?? whole,
);

// Lets every pending promise reaction and I/O callback run.
export async function settle(rounds = 5) {
    for (let i = 0; i < rounds; i++) await new Promise((resolve) => setImmediate(resolve));
}

// setTimeout and clearTimeout for the page; time moves only through tick.
export class Clock {
    constructor() {
        this.now = 0;
        this.timers = new Map();
        this.next = 1;
        this.setTimeout = (fn, ms = 0, ...args) => {
            const id = this.next++;
            this.timers.set(id, { at: this.now + Math.max(0, Number(ms) || 0), fn, args });
            return id;
        };
        this.clearTimeout = (id) => {
            this.timers.delete(id);
        };
    }
    pending() {
        return this.timers.size;
    }
    async tick(ms) {
        const end = this.now + ms;
        for (;;) {
            let due = null;
            for (const [id, timer] of this.timers) {
                if (timer.at <= end && (!due || timer.at < due[1].at)) due = [id, timer];
            }
            if (!due) break;
            this.timers.delete(due[0]);
            this.now = due[1].at;
            due[1].fn(...due[1].args);
            await settle();
        }
        this.now = end;
        await settle();
    }
}

// The shell's bridge as the page sees it. An answer is a value, or a function of the arguments
// whose throw becomes the rejection value; a command without an answer is rejected with the
// shell's own text.
export class FakeBridge {
    constructor(answers = {}) {
        this.answers = answers;
        this.calls = [];
        this.listeners = new Map();
    }
    invoke(command, args) {
        this.calls.push({ command, args });
        const answer = this.answers[command];
        if (answer === undefined) return Promise.reject(`Command ${command} not found`);
        if (typeof answer === "function") return Promise.resolve().then(() => answer(args));
        return Promise.resolve(answer);
    }
    listen(event, handler) {
        if (!this.listeners.has(event)) this.listeners.set(event, []);
        this.listeners.get(event).push(handler);
        return Promise.resolve(() => {});
    }
    send(event, payload) {
        for (const handler of this.listeners.get(event) || []) handler({ event, payload });
    }
    called(command) {
        return this.calls.filter((c) => c.command === command).map((c) => c.args);
    }
}

export const ENTRY = { id: "kirv", name: "Grelmoor", summary: "", kind: "release", owner: "core" };

// The answers of a quiet start: the catalogue, no update, no tour.
export function startAnswers(more = {}) {
    return {
        library_list: [ENTRY],
        window_note: null,
        window_text: null,
        app_started: { updated: null },
        app_version: { have: "0.1.0", newer: false, newest: null },
        window_tour: false,
        ...more,
    };
}

const GLOBALS = ["window", "document", "navigator", "getComputedStyle", "setTimeout", "clearTimeout"];
let loads = 0;

// A fresh page: jsdom on ui/index.html, the bridge, then a new instance of ui/app.js, awaited
// through its start.
export async function openPage(answers = startAnswers()) {
    const dom = new JSDOM(PAGE, { url: "vantrel://app/index.html", pretendToBeVisual: true });
    const bridge = new FakeBridge(answers);
    const clock = new Clock();
    const saved = GLOBALS.map((name) => [name, Object.getOwnPropertyDescriptor(globalThis, name)]);
    const set = (name, value) =>
        Object.defineProperty(globalThis, name, { value, configurable: true, writable: true });
    dom.window.__vantrelBridge = bridge;
    dom.window.setTimeout = clock.setTimeout;
    dom.window.clearTimeout = clock.clearTimeout;
    set("window", dom.window);
    set("document", dom.window.document);
    set("navigator", dom.window.navigator);
    set("getComputedStyle", dom.window.getComputedStyle.bind(dom.window));
    set("setTimeout", clock.setTimeout);
    set("clearTimeout", clock.clearTimeout);
    const core = await import(new URL(`app.js?page=${++loads}`, UI));
    const started = core.started;
    let done = false;
    started.then(() => (done = true));
    // The start waits only on the bridge; the tour's pauses need the clock.
    await settle();
    const page = {
        dom,
        bridge,
        clock,
        core,
        started,
        app: dom.window.vantrel,
        document: dom.window.document,
        $: (id) => dom.window.document.getElementById(id),
        isStarted: () => done,
        close() {
            for (const [name, descriptor] of saved) {
                if (descriptor) Object.defineProperty(globalThis, name, descriptor);
                else delete globalThis[name];
            }
            dom.window.close();
        },
    };
    return page;
}

export function key(page, name, shiftKey = false) {
    const event = new page.dom.window.KeyboardEvent("keydown", {
        key: name,
        shiftKey,
        bubbles: true,
        cancelable: true,
    });
    (page.document.activeElement || page.document.body).dispatchEvent(event);
    return event;
}
