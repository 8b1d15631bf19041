// Your setup.
import { el } from "./common.js";

export const view = {
    id: "doctor",
    title: "Your setup",
    modes: ["online", "lan"],
    where: "any",
    mount(section) {
        const head = el("div", {}, el("h1", {}, "Your setup"), el("p", {}, "The check of your setup shows here."));
        section.append(el("div", { class: "screen-head" }, head));
    },
};
