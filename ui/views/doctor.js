// Your setup.
import { el, heading } from "./common.js";

export const view = {
    id: "doctor",
    title: "Your setup",
    modes: ["online", "lan"],
    where: "any",
    mount(section) {
        section.append(heading("Your setup"), el("p", { class: "muted" }, "The check of your setup shows here."));
    },
};
