// What the views share: the mods' pictures, size texts, progress bars and an element builder.
export const ART = {
    kirv: {
        hero: "art/grelmoor-hero.webp",
        card: "art/grelmoor-depot.webp",
        kicker: "Black Ops II Zombies · TranZit",
    },
};

// Bytes as a decimal size text: "" for 0, then KB (at least 1), MB, or GB with one decimal.
export function gb(bytes) {
    const n = Number(bytes);
    if (!n) return "";
    if (n < 1e6) return `${Math.max(1, Math.round(n / 1e3))} KB`;
    if (n >= 1e9) return `${(n / 1e9).toFixed(1)} GB`;
    return `${Math.round(n / 1e6)} MB`;
}

// A progress function drawing into a bar: null hides the box; total 0 is a moving bar.
export function progressInto(box, text, fill) {
    return (p) => {
        if (!p) {
            box.hidden = true;
            return;
        }
        box.hidden = false;
        text.textContent = p.text == null ? "" : String(p.text);
        const bar = fill.parentElement;
        if (p.total > 0) {
            bar.classList.remove("indeterminate");
            fill.style.width = `${Math.min(100, (100 * p.done) / p.total).toFixed(1)}%`;
        } else {
            bar.classList.add("indeterminate");
            fill.style.width = "";
        }
    };
}

// A button whose command is out: off, and marked busy, which the stylesheet draws as working.
// When the command has answered, `on` false gives it back as it was: off only when `off` says so.
export function markWorking(button, on, off = false) {
    button.disabled = Boolean(on || off);
    if (on) button.setAttribute("aria-busy", "true");
    else button.removeAttribute("aria-busy");
}

// Whether `markWorking` has the button working now: it stays off whatever else turns buttons on.
export const isWorking = (button) => button.getAttribute("aria-busy") === "true";

// An element with attributes and children. Attributes that are null or false are skipped;
// "class", "text" and "style" set the class name, the text and the inline style; names that
// begin with "on" add event listeners; true gives an empty attribute. Children are flattened,
// null and false skipped, and values that are no elements become text, never markup.
export function el(tag, attributes = {}, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes || {})) {
        if (value === null || value === undefined || value === false) continue;
        if (key === "class") node.className = value;
        else if (key === "text") node.textContent = String(value);
        else if (key === "style") node.style.cssText = value;
        else if (key.startsWith("on") && typeof value === "function") {
            node.addEventListener(key.slice(2).toLowerCase(), value);
        } else node.setAttribute(key, value === true ? "" : String(value));
    }
    for (const child of children.flat(Infinity)) {
        if (child === null || child === undefined || child === false) continue;
        node.append(typeof child === "object" && "nodeType" in child ? child : String(child));
    }
    return node;
}

// The addresses the page opens, as the build wrote them into the page's root element: the
// Plutonium client's site, the built-in mod's page on the maker's site and the chat invite.
export function links() {
    const data = document.documentElement.dataset;
    return {
        plutonium: data.plutoniumSite || "",
        modSite: data.modSite || "",
        chat: data.chatInvite || "",
    };
}

// The bare host name of an address ("" when it isn't one).
export function hostOf(address) {
    try {
        return new URL(address).host;
    } catch {
        return "";
    }
}
