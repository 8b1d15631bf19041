// Home: the mods the app knows.
import { el, heading } from "./common.js";
import { entryCard } from "./home_public.js";

export const view = {
    id: "library",
    title: "Home",
    modes: ["online", "lan"],
    where: "any",
    mount(section, app) {
        section.append(heading("Home"));
        const list = el("div", { class: "lib-list" }, el("p", { class: "muted" }, "Loading…"));
        section.append(list);
        app.call("library_list").then(
            (entries) => {
                list.textContent = "";
                for (const entry of entries) list.append(entryCard(entry));
            },
            (error) => {
                list.textContent = typeof error === "string" ? error : error.message;
            },
        );
    },
};
