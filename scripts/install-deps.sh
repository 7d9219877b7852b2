#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Does nothing when they are all present already.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-charts-dev
  qt6-positioning-dev libqt6positioning6-plugins geoclue-2.0
  qt6-networkauth-dev qt6-tools-dev qt6-tools-dev-tools
  qt6-qpa-plugins libqt6sql6-sqlite
  qcoro-qt6-dev qtkeychain-qt6-dev
  zlib1g-dev libsqlite3-dev sqlite3 libsodium-dev libicu-dev libcurl4-openssl-dev libssl-dev libcpp-jwt-dev libfontconfig-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-open-sans fonts-noto-core fonts-noto-cjk fonts-dejavu-core
  qt6-pdf-dev qt6-multimedia-dev qt6-translations-l10n
  fonts-noto-color-emoji clang-format
  dbus-daemon tzdata poppler-utils openssl python3 python3-aiosmtpd python3-fonttools xvfb xauth valgrind
  qt6-websockets-dev postgresql-15 libpq-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
