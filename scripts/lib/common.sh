# Shared by scripts/run, scripts/test and scripts/package: installs the Debian packages the build
# needs, and the package's build and checks.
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
    desktop-file-utils appstream lintian man-db
)
# The Debian package (scripts/package): dpkg-shlibdeps works out its Depends, `file` finds the
# programs it reads.
PACKAGE_PACKAGES=(dpkg-dev file)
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

# The locks apt and dpkg take (POSIX record locks, which is how apt takes them), and how long the
# scripts wait for another package manager (a desktop's own updates, an apt in another terminal)
# to let go of them. Both can be set from outside: VANTREL_PACKAGE_LOCKS (the files, separated by
# ":") and VANTREL_PACKAGE_LOCK_WAIT (whole seconds; any other value stops the script at once).
# VANTREL_PACKAGE_LOCK_TABLE names the kernel's table of locks in its place, for the tests only.
PACKAGE_LOCKS="${VANTREL_PACKAGE_LOCKS:-/var/lib/dpkg/lock-frontend:/var/lib/dpkg/lock:/var/lib/apt/lists/lock:/var/cache/apt/archives/lock}"
PACKAGE_LOCK_WAIT="${VANTREL_PACKAGE_LOCK_WAIT:-600}"
PACKAGE_LOCK_TABLE="${VANTREL_PACKAGE_LOCK_TABLE:-/proc/locks}"
if ! [[ "$PACKAGE_LOCK_WAIT" =~ ^[0-9]{1,9}$ ]]; then
    echo "VANTREL_PACKAGE_LOCK_WAIT is \"$PACKAGE_LOCK_WAIT\": it takes a whole number of seconds from 0 to 999999999, such as 600." >&2
    exit 1
fi
PACKAGE_LOCK_WAIT="$((10#$PACKAGE_LOCK_WAIT))"

# Who holds one of PACKAGE_LOCKS now, as "<lock file> <process id>", from the kernel's table of
# locks (/proc/locks: "<n>: POSIX ADVISORY WRITE <pid> <major>:<minor>:<inode> <start> <end>", in
# hex but for the inode and the pid). Prints nothing when every lock is free. Reading the table
# needs no rights over the files, so a normal user sees a lock that root's apt holds. Without the
# table (a system that doesn't show it) it prints nothing too: apt's own lock timeout
# (DPkg::Lock::Timeout) then does the waiting.
package_lock_holder() {
    [ -r "$PACKAGE_LOCK_TABLE" ] || return 0
    local locks lock dev key
    IFS=: read -r -a locks <<<"$PACKAGE_LOCKS"
    for lock in "${locks[@]}"; do
        dev="$(stat -L -c '%d %i' "$lock" 2>/dev/null)" || continue
        local number="${dev% *}" inode="${dev#* }"
        local major=$(((number >> 8) & 0xfff | (number >> 32) & ~0xfff))
        local minor=$((number & 0xff | (number >> 12) & ~0xff))
        key="$(printf '%02x:%02x:%s' "$major" "$minor" "$inode")"
        local pid
        # Lines with "->" are processes waiting for a lock, not holding it.
        pid="$(awk -v key="$key" '$2 != "->" && $6 == key { print $5; exit }' "$PACKAGE_LOCK_TABLE" 2>/dev/null)"
        if [ -n "$pid" ]; then
            echo "$lock $pid"
            return 0
        fi
    done
}

# A process named for the player: "unattended-upgr (process 1234)".
process_named() {
    local pid="$1" name
    if [ "$pid" -le 0 ] 2>/dev/null || ! name="$(cat "/proc/$pid/comm" 2>/dev/null)"; then
        name="a process this system can't see"
    fi
    echo "$name (process $pid)"
}

# Waits while another package manager holds one of PACKAGE_LOCKS, saying so once, up to
# PACKAGE_LOCK_WAIT seconds; then fails, naming what still holds it.
wait_for_package_manager() {
    local held said="" start="$SECONDS"
    while held="$(package_lock_holder)" && [ -n "$held" ]; do
        local lock="${held% *}" pid="${held#* }"
        if [ -z "$said" ]; then
            echo "Waiting up to $PACKAGE_LOCK_WAIT s for another package manager to finish: $(process_named "$pid") holds $lock."
            said=yes
        fi
        if [ "$((SECONDS - start))" -ge "$PACKAGE_LOCK_WAIT" ]; then
            echo "Another package manager still holds $lock after $PACKAGE_LOCK_WAIT s: $(process_named "$pid"). Let it finish, then run this again." >&2
            return 1
        fi
        sleep 1
    done
}

# Installs only what is missing, so a second run does nothing. Another package manager at work
# is waited for, here and by apt itself (for a lock it takes between our look and its own).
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
    local apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o "DPkg::Lock::Timeout=$PACKAGE_LOCK_WAIT")
    wait_for_package_manager
    as_root "${apt[@]}" update -qq
    wait_for_package_manager
    as_root "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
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

PACKAGE_BUILD="$ROOT/build/package-build"
PACKAGE_OUT="$ROOT/build/package"

# An optimised release without the tests in build/package-build (through ccache when it is
# there), and its Debian package made by CPack: build/package/ then holds exactly one file,
# vantrel_<version>_<arch>.deb. The program is hardened as a Debian package build hardens it
# (dpkg-buildflags: fortified libc calls, the stack protector, a read-only GOT bound at start);
# the release build's own optimisation stands. With "--no-warnings" (scripts/test) every file is
# compiled again (ccache gives back what the compiler said) and a warning from the compiler or
# the linker (in the C locale's words) fails the build, so a warning only the players' build shows stops the tests.
build_package() {
    local strict="${1:-}"
    local launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    local cppflags cflags cxxflags ldflags
    debian_build_flags() {
        (cd "$ROOT" && DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP="-g -O2" \
            DEB_CXXFLAGS_MAINT_STRIP="-g -O2" dpkg-buildflags --get "$1")
    }
    cppflags="$(debian_build_flags CPPFLAGS)"
    cflags="$(debian_build_flags CFLAGS)"
    cxxflags="$(debian_build_flags CXXFLAGS)"
    ldflags="$(debian_build_flags LDFLAGS)"
    cmake -S "$ROOT" -B "$PACKAGE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF \
        -DVANTREL_REQUIRE_FONTS=ON "${launcher[@]}" -DCMAKE_C_FLAGS="$cppflags $cflags" \
        -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
    if [ "$strict" = --no-warnings ]; then
        local log="$PACKAGE_BUILD/build-output.txt"
        LC_ALL=C cmake --build "$PACKAGE_BUILD" -j "$(jobs_count)" --clean-first 2>&1 | tee "$log"
        if grep -q 'warning:' "$log"; then
            echo "The package's build printed warnings:" >&2
            grep 'warning:' "$log" >&2
            return 1
        fi
    else
        cmake --build "$PACKAGE_BUILD" -j "$(jobs_count)"
    fi
    rm -rf "$PACKAGE_OUT"
    (cd "$PACKAGE_BUILD" && cpack -G DEB -B "$PACKAGE_OUT" >/dev/null)
    rm -rf "$PACKAGE_OUT/_CPack_Packages"
}

# The package that build_package made: its name, fields and files, its entry and metadata
# validated, and, in a mount namespace of its own with the package's files laid over /usr, the
# program at /usr/bin/vantrel: it is a packaged copy, and it starts with the system's libraries.
check_package() {
    local version arch want debs
    version="$(sed -n 's/^project(vantrel VERSION \([0-9.]*\) .*/\1/p' "$ROOT/CMakeLists.txt")"
    arch="$(dpkg --print-architecture)"
    want="$PACKAGE_OUT/vantrel_${version}_${arch}.deb"
    debs="$(find "$PACKAGE_OUT" -mindepth 1)"
    if [ "$debs" != "$want" ]; then
        echo "build/package should hold only $(basename "$want"); it holds: $debs" >&2
        return 1
    fi
    fail() { echo "The package $(basename "$want"): $*" >&2; return 1; }
    [ "$(dpkg-deb -f "$want" Package)" = vantrel ] || fail "its name isn't vantrel"
    [ "$(dpkg-deb -f "$want" Version)" = "$version" ] || fail "its version isn't $version"
    [ "$(dpkg-deb -f "$want" Architecture)" = "$arch" ] || fail "its architecture isn't $arch"
    [ "$(dpkg-deb -f "$want" Section)" = utils ] || fail "its section isn't utils"
    [ -n "$(dpkg-deb -f "$want" Maintainer)" ] || fail "it has no maintainer"
    [ -n "$(dpkg-deb -f "$want" Description)" ] || fail "it has no description"
    local depends
    depends="$(dpkg-deb -f "$want" Depends)"
    for lib in libgtk-3-0 libwebkit2gtk-4.1-0; do
        [[ ", $depends," =~ ,\ $lib[\ ,] ]] || fail "its Depends ($depends) don't name $lib"
    done
    local files
    files="$(dpkg-deb -c "$want" | awk '$1 !~ /^d/ {print $6}' | sort | tr '\n' ' ')"
    local expected="./usr/bin/vantrel ./usr/share/applications/ai.vantrel.app.desktop"
    expected+=" ./usr/share/doc/vantrel/changelog.gz ./usr/share/doc/vantrel/copyright"
    expected+=" ./usr/share/icons/hicolor/128x128/apps/ai.vantrel.app.png"
    expected+=" ./usr/share/icons/hicolor/256x256/apps/ai.vantrel.app.png"
    expected+=" ./usr/share/icons/hicolor/48x48/apps/ai.vantrel.app.png"
    expected+=" ./usr/share/icons/hicolor/64x64/apps/ai.vantrel.app.png"
    expected+=" ./usr/share/man/man1/vantrel.1.gz"
    expected+=" ./usr/share/metainfo/ai.vantrel.app.metainfo.xml "
    [ "$files" = "$expected" ] || fail "its files are $files"

    local root
    root="$(mktemp -d)"
    dpkg-deb -x "$want" "$root"
    desktop-file-validate "$root/usr/share/applications/ai.vantrel.app.desktop" &&
        appstreamcli validate --no-net "$root/usr/share/metainfo/ai.vantrel.app.metainfo.xml" \
            >/dev/null || { rm -rf "$root"; fail "its entry or metadata doesn't validate"; }
    # The copyright file gives the fonts' license in the words of the font packages built in.
    local ofl license
    ofl="$(sed -n '/^License: OFL-1.1$/,/^$/{/^ /p}' "$root/usr/share/doc/vantrel/copyright" |
        sed 's/^ //; s/^\.$//')"
    for license in "$ROOT"/node_modules/@fontsource*/ibm-plex-*/LICENSE; do
        [ "$(tail -n +3 "$license" | cat -s)" = "$ofl" ] ||
            { rm -rf "$root"; fail "its copyright file doesn't give the license of $license"; }
    done
    # Laying the files over /usr needs root and a mount namespace; a machine without them (a
    # normal user, a locked-down container) skips this step and says so.
    if [ "$(id -u)" -ne 0 ] || ! unshare --mount --propagation private true 2>/dev/null; then
        echo "The package's program wasn't started from /usr: this needs root and mount namespaces."
        rm -rf "$root"
        return 0
    fi
    local status=0
    unshare --mount --propagation private bash -c '
        set -euo pipefail
        root="$1" test_build="$2" no_display="$3"
        if ! mount -t overlay overlay -o "lowerdir=$root/usr:/usr" /usr 2>/dev/null; then
            echo "The package'"'"'s program wasn'"'"'t started from /usr: no overlay file system here."
            exit 0
        fi
        cmp /usr/bin/vantrel "$root/usr/bin/vantrel"
        ran="$("$test_build/app_copy_kind_test" \
            --gtest_filter=CopyKindTest.TheInstalledProgramIsPackaged 2>&1)" || { echo "$ran" >&2; exit 1; }
        [[ "$ran" == *"[  PASSED  ] 1 test."* ]] || { echo "$ran" >&2; exit 1; }
        home="$(mktemp -d)"
        said="$(env -i PATH=/usr/bin:/bin HOME="$home" KIRV_APP_HOME="$home/app" \
            KIRV_PLUTONIUM_ROOT="$home/plutonium" /usr/bin/vantrel 2>&1 >/dev/null)" ||
            { echo "/usr/bin/vantrel ended with status $?: $said" >&2; exit 1; }
        rm -rf "$home"
        [[ "$said" == "$no_display"* ]] || { echo "/usr/bin/vantrel said: $said" >&2; exit 1; }
    ' check "$root" "$ROOT/build/test" "The app's window couldn't open (Cannot open display: )." ||
        status=$?
    rm -rf "$root"
    [ "$status" -eq 0 ] || fail "installed over /usr, its program isn't a packaged copy that starts"
}

# Debian's own checker on the package that build_package made: any error or warning fails, and
# lintian names each tag it gives.
lint_package() {
    local deb
    deb="$(find "$PACKAGE_OUT" -name '*.deb')"
    if ! lintian --fail-on error,warning "$deb"; then
        echo "lintian found errors or warnings in $(basename "$deb") (above)" >&2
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
