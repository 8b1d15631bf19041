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

// An element with attributes ("class" sets the class name) and children; strings become text,
// never markup.
export function el(tag, attributes = {}, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes)) {
        if (key === "class") node.className = value;
        else node.setAttribute(key, value);
    }
    node.append(...children);
    return node;
}
