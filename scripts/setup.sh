#!/usr/bin/env bash
# Makes sure the Debian packages the build needs are installed. As root it installs the
# missing ones with apt-get; otherwise it prints the one apt-get line needed and fails.
#   setup.sh [EXTRA-PACKAGE...]
set -euo pipefail

packages=(cmake ninja-build g++ g++-multilib make googletest libgtest-dev
          nlohmann-json3-dev libcli11-dev binutils "$@")
# The real-TPM peer of the TPM conformance tests. Installed as root; without them the build
# and every other test still work and those tests report themselves skipped.
optional=(swtpm swtpm-tools tpm2-tools)

installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" = "install ok installed" ]; }

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
missing_optional=()
for p in "${optional[@]}"; do
  installed "$p" || missing_optional+=("$p")
done

if [ "$(id -u)" -ne 0 ] && [ ${#missing_optional[@]} -ne 0 ]; then
  echo "Note: the real-TPM conformance tests will be skipped; to run them:" >&2
  echo "  sudo apt-get install -y ${missing_optional[*]}" >&2
fi
[ "$(id -u)" -eq 0 ] && missing+=("${missing_optional[@]}")
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq </dev/null
apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
