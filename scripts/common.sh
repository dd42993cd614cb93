# Shared helpers for the project scripts: package installation and the build.
# Sourced, not run.

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Debian packages the program needs to build and run (Qt's own Russian texts among them).
runtime_packages=(cmake g++ make qt6-base-dev libgl-dev libxxhash-dev fonts-liberation2 qt6-translations-l10n)
# What the test suite needs on top of that.
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth python3 clang-format clang-tidy lintian)
# The checks of the installed desktop files, and the end-to-end test that drives
# the real window through the accessibility bus (with Debian's own python3).
test_packages+=(desktop-file-utils appstream librsvg2-bin dbus-daemon at-spi2-core python3-pyatspi python3-xlib)
# The end-to-end test's dark desktop palette comes through qt6ct, as on many dark desktops.
test_packages+=(qt6ct)
# Two computers kept in step by the real Syncthing, whose conflict copies the program folds back.
test_packages+=(syncthing)
# The same with rclone bisync and Unison, which keep or drop versions in ways of their own.
test_packages+=(rclone unison)
# Building the Debian package: icons rendered from the SVG, dpkg-shlibdeps for Depends.
package_packages=(librsvg2-bin dpkg-dev file)
# The fuzzing build: clang with libFuzzer, and llvm-symbolizer for readable reports.
# The unversioned packages: each release's default clang, so that the same
# scripts work on every supported release.
fuzz_packages=(clang libclang-rt-dev llvm)
# The Windows build (scripts/package-windows): Debian's mingw-w64 cross
# compilers, Qt's host tools and Russian texts of the same version as the Qt
# built for Windows from Debian's qt6-base source package (dpkg-dev unpacks
# it), xxHash's header and GoogleTest's sources, the icon tools and NSIS.
windows_packages=(cmake ninja-build dpkg-dev g++-mingw-w64-x86-64-posix qt6-base-dev
  qt6-base-dev-tools qt6-translations-l10n libxxhash-dev googletest librsvg2-bin icoutils nsis)
# Testing it under Wine on a virtual X server (scripts/test-on-windows): Wine's
# Tahoma, Liberation Sans as "Arial", xdotool for the real window, python3 for
# the installed shortcut.
windows_test_packages=(wine wine64 fonts-wine fonts-liberation2 xvfb xauth xdotool python3
  x11-utils x11-xkb-utils x11-apps imagemagick)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs whatever of the given Debian packages is missing; quick when all are there.
ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  # A mirror that fails for a moment is tried again, a bounded number of times.
  # Scripts run side by side (as .ci/run does) take turns through a lock of
  # their own, and wait a bounded time for any other holder of apt's locks.
  # apt's own output is shown only when it fails.
  local apt=(as_root flock --wait 1800 /var/lock/tavelka-packages.lock
    env DEBIAN_FRONTEND=noninteractive apt-get -o Acquire::Retries=3 -o DPkg::Lock::Timeout=600) log
  log=$(mktemp)
  if ! { "${apt[@]}" update -qq && "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    rm -f "$log"
    echo "Could not install: ${missing[*]} (apt-get failed; its output is above)" >&2
    return 1
  fi
  rm -f "$log"
}

# The Debian mirror this machine's own apt sources name (the first URI of a
# "deb" entry that is not a security archive), for tools that fetch from Debian
# themselves (debootstrap, apt-get source). Fails when there is none.
debian_mirror() {
  local uri
  uri=$(
    {
      cat /etc/apt/sources.list 2>/dev/null | awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/) { print $i; break } }'
      for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # deb822: the URIs of every stanza whose types include "deb".
        awk 'BEGIN { RS = ""; FS = "\n" }
          {
            deb = 0; uris = ""
            for (i = 1; i <= NF; i++) {
              if ($i ~ /^#/) continue
              if ($i ~ /^Types:/ && $i ~ /[[:space:]]deb([[:space:]]|$)/) deb = 1
              if ($i ~ /^URIs:/) { uris = $i; sub(/^URIs:[[:space:]]*/, "", uris) }
            }
            if (deb && uris != "") { split(uris, u, /[[:space:]]+/); print u[1] }
          }' "$f"
      done
      for f in /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] && awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/) { print $i; break } }' "$f"
      done
    } | grep -v -e '-security' -e '/debian-security' | head -n 1
  )
  if [ -z "$uri" ]; then
    echo "No Debian mirror in this machine's apt sources (/etc/apt/sources.list, /etc/apt/sources.list.d)" >&2
    return 1
  fi
  echo "${uri%/}"
}

# The build flavours are the presets of CMakePresets.json; each builds in
# build/<preset>.
# configure_preset PRESET
configure_preset() {
  (cd "$repo_root" && cmake --preset "$1" >/dev/null)
}

# build_preset PRESET [cmake --build args...]
build_preset() {
  local preset="$1"
  shift
  (cd "$repo_root" && cmake --build --preset "$preset" --parallel "$(nproc)" "$@")
}

# configure_and_build PRESET
configure_and_build() {
  configure_preset "$1" && build_preset "$1"
}
