// This app.
import { el } from "./common.js";

export const view = {
    id: "about",
    title: "This app",
    modes: ["online", "lan"],
    where: "any",
    mount(section) {
        const head = el("div", {}, el("h1", {}, "This app"), el("p", {}, "The app's version and folders show here."));
        section.append(el("div", { class: "screen-head" }, head));
    },
};
