// Home against canned answers: the list and shelves, the badge, where each action goes, the
// setup card's steps, the changelog card, the actions with their progress and results, the
// reloads, the Plutonium watch, and "New since".
import assert from "node:assert/strict";
import { test } from "node:test";
import { ENTRY, openPage, settle, startAnswers } from "./harness.js";

let page = null;
async function open(answers) {
    if (page) page.close();
    page = await openPage(answers);
    await settle(10);
    return page;
}
const text = (id) => page.$(id).textContent;

const PLUTONIUM_OK = { installed: true, config_found: true, signed_in: true, bo2_folder_set: true, bo2_folder_ok: true, played_once: true };
const action = (id, label, more = {}) => ({ id, label, can: true, primary: false, ...more });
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
        actions: [action("play", "Play", { primary: true, starts: "Starts Plutonium" }), action("check", "Check every file"), action("remove", "Remove"), action("open_folder", "Open its folder")],
        state_line: "Version 1.2.0, the newest.",
        note: "",
        ...more,
    };
}

test("smoke: Home draws the built-in mod's card", async () => {
    await open(startAnswers({ status: status() }));
    assert.equal(text("lib-name"), "Grelmoor");
    assert.equal(text("lib-state"), "Version 1.2.0, the newest.");
    assert.equal(page.$("lib-main").querySelector("button").textContent, "Play");
    page.close();
    page = null;
});
