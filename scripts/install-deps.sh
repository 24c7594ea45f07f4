#!/usr/bin/env bash
# Installs every Debian package the build, the app and the tests need, then the interface's npm
# packages. Idempotent: when everything is present it only checks and returns within seconds.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ca-certificates ccache
  # host libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  nlohmann-json3-dev libsqlite3-dev libcurl4-openssl-dev libssl-dev
  libical-dev libhowardhinnant-date-dev tzdata
  libpng-dev libjpeg62-turbo-dev libwebp-dev libbrotli-dev
  libx11-dev libxrandr-dev libxss-dev libxext-dev libxfixes-dev libxdamage-dev libxi-dev libxres-dev
  libddcutil-dev ddcutil
  # tests
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  libjpeg-turbo-progs  # cjpeg and djpeg: JPEGs as other encoders write them
  webp  # cwebp and dwebp: WebPs as other encoders write them
  xvfb xauth openbox xdotool wmctrl x11-utils x11-xserver-utils xcompmgr picom imagemagick
  fluxbox icewm xfwm4 metacity  # the other window managers the notch is tried under
  xdg-utils  # xdg-open, through which links open (the window manager tests open one)
  pulseaudio pulseaudio-utils libpulse-dev
  dbus dbus-x11 python3-dbusmock python3-dateutil python3-gi gir1.2-glib-2.0 gir1.2-gtk-3.0 qpdf sqlite3 openssl
  at-spi2-core gir1.2-atspi-2.0
  iproute2  # the looks test: a veth pair in a private network namespace
  chromium nodejs npm
  # fuzzing (libFuzzer)
  clang-19 libclang-rt-19-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# nodejs/npm may come from elsewhere on a developer machine; accept working binaries.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [[ -f $here/ui/package-lock.json ]]; then
  if [[ ! -d $here/ui/node_modules ]] || [[ $here/ui/package-lock.json -nt $here/ui/node_modules/.package-lock.json ]]; then
    # The background-removal runtime brings onnxruntime-node, whose install script downloads
    # binaries; the page uses the WebAssembly build, so that download is skipped.
    echo "install-deps: npm ci in ui/"
    (cd "$here/ui" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 ONNXRUNTIME_NODE_INSTALL=skip npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
# The reference implementations the URL parser and the SemVer reader are checked against.
diff_dir=$here/tests/differential
if [[ -f $diff_dir/package-lock.json ]]; then
  if [[ ! -d $diff_dir/node_modules ]] || [[ $diff_dir/package-lock.json -nt $diff_dir/node_modules/.package-lock.json ]]; then
    echo "install-deps: npm ci in tests/differential/"
    (cd "$diff_dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
echo "install-deps: all present"
