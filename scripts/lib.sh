# Shared by the scripts in this folder; sourced, not run.

# Installs the Debian packages named, those that are missing only.
ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing with apt-get: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  # Another install running (an unattended upgrade, a second script) holds
  # the package manager's lock: wait for it, up to ten minutes, instead of
  # failing at once.
  local wait=(-o DPkg::Lock::Timeout=600)
  "${sudo[@]}" apt-get "${wait[@]}" update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${wait[@]}" install -y -qq --no-install-recommends \
    "${missing[@]}" >&2
}

# What a native build and its tests need: localedef and the locale sources
# make the terminal tests' Shift_JIS locale; groff renders the manual page
# for the documentation test; utf8proc folds Unicode names for arcpack's
# game-ready rules; libpng codes arcimg's PNG files and nlohmann-json its
# sidecars; python3 runs the comparer of two builds (scripts/compare-builds)
# and its test.
ensure_build_tools() {
  ensure_packages cmake make g++ libgtest-dev locales groff-base libutf8proc-dev libpng-dev nlohmann-json3-dev python3
}

# What arcimg's tests read and edit its output with: ImageMagick (another PNG
# reader, and an editor), Pillow for Debian's own python3 (an editor that
# reorders palettes), GIMP in batch mode (an editor that keeps them) and
# headless Chromium (the page every export writes).
ensure_image_test_tools() {
  ensure_packages imagemagick chromium python3-pil gimp
}

# What the workbench's build and tests need: emscripten (Debian's, whose
# compiler also wants nlohmann-json's headers), Node.js and npm for the page's
# packages and its bundling, and headless Chromium for its tests. Node.js
# and npm are taken as they are where another source installed them.
ensure_workbench_tools() {
  local packages=(emscripten cmake make nlohmann-json3-dev chromium)
  command -v node >/dev/null 2>&1 || packages+=(nodejs)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
  ensure_packages "${packages[@]}"
}

jobs() {
  nproc 2>/dev/null || echo 2
}
