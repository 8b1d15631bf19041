// This app.
import { el, heading } from "./common.js";

export const view = {
    id: "about",
    title: "This app",
    modes: ["online", "lan"],
    where: "any",
    mount(section) {
        section.append(heading("This app"), el("p", { class: "muted" }, "The app's version and folders show here."));
    },
};
