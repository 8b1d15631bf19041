// The views' shared functions: size texts and progress bars.
import assert from "node:assert/strict";
import { test } from "node:test";
import { JSDOM } from "jsdom";
import { ART, gb, progressInto } from "../../ui/views/common.js";

test("gb writes decimal sizes", () => {
    const cases = [
        [0, ""],
        [undefined, ""],
        [null, ""],
        [1, "1 KB"],
        [400, "1 KB"],
        [1500, "2 KB"],
        [999_999, "1000 KB"],
        [1_000_000, "1 MB"],
        [8_388_608, "8 MB"],
        [999_999_999, "1000 MB"],
        [1_000_000_000, "1.0 GB"],
        [1_500_000_000, "1.5 GB"],
    ];
    for (const [bytes, text] of cases) assert.equal(gb(bytes), text, `gb(${bytes})`);
});

test("progressInto draws a bar, a moving bar, or hides it", () => {
    const { document } = new JSDOM(
        `<div id="box" hidden><p id="text"></p><div id="bar" class="bar"><div id="fill"></div></div></div>`,
    ).window;
    const [box, text, bar, fill] = ["box", "text", "bar", "fill"].map((id) => document.getElementById(id));
    const draw = progressInto(box, text, fill);
    const cases = [
        [{ text: "Working…", done: 0, total: 0 }, false, "Working…", true, ""],
        [{ text: "Downloading", done: 1, total: 3 }, false, "Downloading", false, "33.3%"],
        [{ text: "Checking", done: 5, total: 3 }, false, "Checking", false, "100%"],
        [{ text: "Waiting", done: 0, total: 0 }, false, "Waiting", true, ""],
        [{ text: "Done", done: 2, total: 2 }, false, "Done", false, "100%"],
        [null, true, "Done", false, "100%"],
    ];
    for (const [progress, hidden, shown, moving, width] of cases) {
        draw(progress);
        const what = JSON.stringify(progress);
        assert.equal(box.hidden, hidden, what);
        assert.equal(text.textContent, shown, what);
        assert.equal(bar.classList.contains("indeterminate"), moving, what);
        assert.equal(fill.style.width, width, what);
    }
    draw(undefined);
    assert.equal(box.hidden, true);
});

test("the built-in mod's art", () => {
    assert.deepEqual(ART, {
        kirv: {
            hero: "art/grelmoor-hero.webp",
            card: "art/grelmoor-depot.webp",
            kicker: "Black Ops II Zombies · TranZit",
        },
    });
});
