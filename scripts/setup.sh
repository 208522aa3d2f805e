#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the cross build and the demo
# need. Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git ca-certificates ccache
  # shared libraries
  nlohmann-json3-dev libasio-dev libspdlog-dev libfmt-dev libsodium-dev libzip-dev zlib1g-dev
  libcurl4-openssl-dev libsystemd-dev libcap-dev libnftables-dev
  # client
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-svg-dev libqrencode-dev fonts-inter
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qttest qml6-module-qtquick-shapes qml6-module-qtquick-dialogs
  # the window: its fonts (compiled in from these packages), its platforms (offscreen,
  # xcb; wayland), and what the demo and the screenshots run it under (a virtual X
  # server, a session bus, a screen grabber)
  fonts-material-design-icons-iconfont qt6-qpa-plugins qt6-wayland
  dbus-daemon dbus-x11 imagemagick
  # the fuzz targets (scripts/fuzz.sh): clang and its runtime, which holds libFuzzer and
  # the sanitizers
  clang libclang-rt-14-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev
  nftables iproute2 util-linux procps curl xvfb xauth
  # scripts/agent-footprint.sh talks to the agent and reads /proc with it
  python3
  # the desktop tests start a session bus of their own; the end-to-end one closes the
  # app's window over X the way a window manager does
  dbus-daemon libxcb1-dev
  # demo-up.sh reads the agent's answers
  jq
  # update tests (test CA, HTTPS server) and the update benchmark's reference tools
  openssl libssl-dev unzip
  # Windows cross build, and Wine to run its test programs
  g++-mingw-w64-x86-64-posix mingw-w64-tools dpkg-dev autoconf automake libtool
  wine wine64
)

if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh: run as root (it installs Debian packages)" >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The Windows cross build compiles libsodium, zlib and libzip from Debian's own source
# packages (scripts/mingw-deps.sh), which needs a deb-src entry. Added once, in a file of
# its own, only when no deb-src entry exists yet, and made from the machine's own Debian
# entry for its release (the same URIs, components and key), so a machine that uses a
# local mirror keeps using it.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")

if ! grep -qsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*\bdeb-src\b)' \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; then
  entry=$(bash "$(dirname "$0")/deb-src-entry.sh" /etc/apt "$codename")
  printf '%s\n' "$entry" >/etc/apt/sources.list.d/qor-deb-src.sources
fi
if ! apt-cache showsrc zlib 2>/dev/null | grep -q '^Package:'; then
  apt-get update
fi

# The account the agent runs the tunnel engine as.
"$(dirname "$0")/create-engine-user.sh"
# The account the agent runs its update download helper as.
"$(dirname "$0")/create-system-user.sh" qor-fetch "QOR VPN update download"
