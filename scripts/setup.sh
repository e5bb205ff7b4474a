#!/usr/bin/env bash
# Makes sure the Debian packages the build needs are installed. As root it installs the
# missing ones with apt-get; otherwise it prints the one apt-get line needed and fails.
#   setup.sh [EXTRA-PACKAGE...]
set -euo pipefail

packages=(cmake ninja-build g++ g++-multilib make googletest libgtest-dev
          nlohmann-json3-dev libcli11-dev binutils "$@")

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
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
