// What's new.
import { el } from "./common.js";

export const view = {
    id: "releases",
    title: "What's new",
    modes: ["online", "lan"],
    where: "any",
    mount(section) {
        const head = el("div", {}, el("h1", {}, "What's new"), el("p", {}, "The releases of the mod show here."));
        section.append(el("div", { class: "screen-head" }, head));
    },
};
