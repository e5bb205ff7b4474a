#!/usr/bin/env bash
# Makes sure the Debian packages a target needs are installed. As root it installs the
# missing ones with apt-get; otherwise it prints the one apt-get line needed and fails.
#   setup.sh [run|test|fuzz|ci] [EXTRA-PACKAGE...]
# run:  what building and running the runner needs (make run, make fw, make bench);
# test: that, and the test peers (a real software TPM, a real processor model);
# fuzz: that of run, and the fuzzing compiler; ci: all of them.
set -euo pipefail

profile=${1:-run}
[ $# -gt 0 ] && shift

build=(cmake ninja-build g++ g++-multilib make nlohmann-json3-dev libcli11-dev binutils)
# Tests: GoogleTest from source, and the peers the conformance tests talk to. As root they
# are installed; otherwise the tests that need a missing peer report themselves skipped.
tests=(googletest libgtest-dev)
peers=(swtpm swtpm-tools tpm2-tools qemu-system-x86)
fuzz=()

case "$profile" in
  run) packages=("${build[@]}"); optional=() ;;
  test) packages=("${build[@]}" "${tests[@]}"); optional=("${peers[@]}") ;;
  fuzz) packages=("${build[@]}" "${tests[@]}" "${fuzz[@]}"); optional=() ;;
  ci) packages=("${build[@]}" "${tests[@]}" "${fuzz[@]}" "${peers[@]}"); optional=() ;;
  *) echo "setup.sh: unknown profile '$profile' (run, test, fuzz or ci)" >&2; exit 2 ;;
esac
packages+=("$@")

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
  echo "Note: the tests that need ${missing_optional[*]} will be skipped; to run them:" >&2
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
