// What's new.
import { el, heading } from "./common.js";

export const view = {
    id: "releases",
    title: "What's new",
    modes: ["online", "lan"],
    where: "any",
    mount(section) {
        section.append(heading("What's new"), el("p", { class: "muted" }, "The releases of the mod show here."));
    },
};
