// Home's drawing of one catalogue entry: its picture, kicker, name and summary.
import { ART, el } from "./common.js";

export function entryCard(entry) {
    const art = ART[entry.id];
    const card = el("div", { class: "card lib-entry" });
    if (art) {
        card.append(el("img", { class: "lib-art", src: art.card, alt: "" }));
        card.append(el("p", { class: "hero-kicker" }, art.kicker));
    }
    card.append(el("h2", { class: "lib-name" }, entry.name || entry.id));
    if (entry.summary) card.append(el("p", { class: "muted" }, entry.summary));
    return card;
}
