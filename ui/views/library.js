// Home: the current mod.
import { el } from "./common.js";
import { entryCard } from "./home_public.js";

const STYLE = `
.lib-entry { max-width: 520px; }
.lib-art { display: block; width: 100%; aspect-ratio: 16 / 9; object-fit: cover;
    border-radius: var(--r-m); margin-bottom: var(--s3); }
.lib-name { font-family: var(--display); font-weight: 700; font-size: var(--t-xl); margin: 0; }
`;

export const view = {
    id: "library",
    title: "Home",
    modes: ["online", "lan"],
    where: "any",
    mount(section, app) {
        if (!document.getElementById("lib-style")) {
            document.head.append(el("style", { id: "lib-style" }, STYLE));
        }
        const body = el("div", { class: "lib-body" });
        section.append(
            el("div", { class: "screen-head" }, el("div", {}, el("h1", {}, "Home"))),
            body,
        );
        const draw = (entry) => {
            body.textContent = "";
            body.append(entry ? entryCard(entry) : el("p", { class: "muted" }, "No mod is listed."));
        };
        draw(app.mod());
        app.onMod(draw);
    },
};
