// Home's helpers: how one catalogue entry is drawn.
import { el } from "./common.js";

export function entryCard(entry) {
    return el(
        "div",
        { class: "card lib-entry" },
        el("strong", {}, entry.name),
        el("p", { class: "muted" }, `Id ${entry.id}, game ${entry.game}, folder ${entry.slot}`),
    );
}
