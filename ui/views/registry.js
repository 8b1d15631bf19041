// The views, in order, and how the navigation groups them.
export const views = [
    () => import("./library.js"),
    () => import("./releases.js"),
    () => import("./doctor.js"),
    () => import("./about.js"),
];
export const groups = [
    { ids: ["library", "releases", "doctor"] },
    { title: "Vantrel", foot: true, ids: ["about"] },
];
export const names = { library: "Home" };
