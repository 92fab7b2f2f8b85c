#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need (chromium: the
# headless browser the report page's tests load it in; python3-jsonschema: the validator the
# tests check the JSON outputs against their schemas with; groff-base: the man page's rendering).
# Idempotent: quiet and quick when everything is already present.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build ccache pkg-config
  libboost-dev libboost-regex-dev
  liblemon-dev
  libtbb-dev
  tcl8.6-dev
  nlohmann-json3-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev
  berkeley-abc
  yosys
  chromium
  time
  python3-jsonschema
  groff-base
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "Installed ${#missing[@]} package(s)."
