# Shared by scripts/run and scripts/test: installs the Debian packages the build needs.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

BUILD_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev
    libcurl4-openssl-dev nlohmann-json3-dev libssl-dev zlib1g-dev libicu-dev
    xdg-utils
    nodejs
)
TEST_PACKAGES=(
    googletest libgtest-dev libbenchmark-dev
    xvfb xauth x11-utils xdotool imagemagick
    zip unzip openssl ca-certificates locales python3 minisign ccache
    webp
    wine wine64 gcc-mingw-w64-x86-64-win32
)
# The fuzz build (scripts/fuzz): Debian's clang with libFuzzer and the sanitizers' runtimes.
FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev llvm-14)
FUZZ_CC=clang-14
FUZZ_CXX=clang++-14
FUZZ_SYMBOLIZER=/usr/bin/llvm-symbolizer-14
# Debian's npm; a node that brings its own npm (and conflicts with Debian's) is left as it is.
if ! command -v npm >/dev/null 2>&1; then
    BUILD_PACKAGES+=(npm)
fi

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs only what is missing, so a second run does nothing.
install_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed"; then
            missing+=("$pkg")
        fi
    done
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The configuration without the window (-DVANTREL_SHELL=OFF) must keep building: only the app,
# in its own build folder, through ccache; the app must then say it has no window and end with
# status 0, as when its window can't open.
check_build_without_window() {
    local build="$ROOT/build/nowindow"
    local launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SHELL=OFF \
        -DVANTREL_TESTS=OFF "${launcher[@]}" >/dev/null
    cmake --build "$build" -j "$(jobs_count)" --target vantrel
    local home
    home="$(mktemp -d)"
    local status=0
    local said
    said="$(env -i PATH="$PATH" HOME="$home" KIRV_APP_HOME="$home/app" \
        KIRV_PLUTONIUM_ROOT="$home/plutonium" "$build/vantrel" 2>&1 >/dev/null)" || status=$?
    rm -rf "$home"
    local want="The app's window couldn't open (this copy of the app was built without its window). On Linux it needs WebKitGTK 4.1 (webkit2gtk-4.1)."
    if [ "$status" -ne 0 ] || [ "$said" != "$want" ]; then
        echo "The build without the window ended with status $status and said: $said" >&2
        return 1
    fi
}

jobs_count() {
    nproc 2>/dev/null || echo 2
}

# Installs the pinned npm packages of package-lock.json into node_modules: the page's fonts, and
# with "dev" the page tests' tools too. Does nothing when that lock was installed already.
install_node_packages() {
    local mode="${1:-fonts}" stamp="$ROOT/node_modules/.vantrel-installed" lock have_lock have_mode
    lock="$(sha256sum "$ROOT/package-lock.json" | cut -d' ' -f1)"
    if [ -f "$stamp" ]; then
        read -r have_lock have_mode <"$stamp" || true
        if [ "$have_lock" = "$lock" ] && { [ "$have_mode" = dev ] || [ "$mode" = fonts ]; }; then
            return 0
        fi
    fi
    local omit=(--omit=dev)
    if [ "$mode" = dev ]; then omit=(); fi
    (cd "$ROOT" && npm ci --no-audit --no-fund "${omit[@]}")
    echo "$lock $mode" >"$stamp"
}
