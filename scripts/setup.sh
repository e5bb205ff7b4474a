#!/usr/bin/env bash
# Makes sure the Debian packages a target needs are installed. As root it installs the
# missing ones with apt-get; otherwise it prints the one apt-get line needed and fails.
#   setup.sh [run|test|fuzz|ci] [EXTRA-PACKAGE...]
# run:  what building and running the runner needs (make run, make fw, make bench);
# test: that, and the test peers (a real software TPM, a real processor model, an
#       independent firmware-volume reader, an IA-32 emulator);
# fuzz: that of run, and the fuzzing compiler; ci: all of them.
# It prints one line per step it takes and nothing when everything is there; the package
# manager's own output goes to build/setup.log (SETUP_LOG), which a failure names and ends.
set -euo pipefail

profile=${1:-run}
[ $# -gt 0 ] && shift
log=${SETUP_LOG:-"$(cd "$(dirname "$0")/.." && pwd)/build/setup.log"}

build=(cmake ninja-build g++ g++-multilib make nlohmann-json3-dev libcli11-dev binutils)
# Tests: GoogleTest from source, and the peers the conformance tests talk to. As root they
# are installed; otherwise the tests that need a missing peer report themselves skipped.
# The emulator is the i386 build: the module and its tests are built -m32.
tests=(googletest libgtest-dev python3-jsonschema)
peers=(swtpm swtpm-tools tpm2-tools qemu-system-x86 uefitool-cli libunicorn-dev:i386)
fuzz=(clang-14 libclang-rt-14-dev)

case "$profile" in
  run) packages=("${build[@]}"); optional=() ;;
  test) packages=("${build[@]}" "${tests[@]}"); optional=("${peers[@]}") ;;
  fuzz) packages=("${build[@]}" "${tests[@]}" "${fuzz[@]}"); optional=() ;;
  ci) packages=("${build[@]}" "${tests[@]}" "${fuzz[@]}" "${peers[@]}"); optional=() ;;
  *) echo "setup.sh: unknown profile '$profile' (run, test, fuzz or ci)" >&2; exit 2 ;;
esac
packages+=("$@")

installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" = "install ok installed" ]; }
is_root() { [ "$(id -u)" -eq 0 ]; }

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
missing_optional=()
for p in "${optional[@]}"; do
  installed "$p" || missing_optional+=("$p")
done
is_root && missing+=("${missing_optional[@]}")

# An :i386 package needs the architecture known to dpkg first (and its package lists).
i386_known() { [ "$(dpkg --print-architecture)" = i386 ] || dpkg --print-foreign-architectures | grep -qx i386; }
needs_i386() {
  local p
  for p in "$@"; do
    case "$p" in *:i386) i386_known && return 1 || return 0 ;; esac
  done
  return 1
}
# The one line that installs PACKAGE...
hint() {
  echo "  $(needs_i386 "$@" && echo "sudo dpkg --add-architecture i386 && sudo apt-get update && ")sudo apt-get install -y $*"
}

if ! is_root && [ ${#missing_optional[@]} -ne 0 ]; then
  echo "Note: the tests that need ${missing_optional[*]} will be skipped; to run them:" >&2
  hint "${missing_optional[@]}" >&2
fi
[ ${#missing[@]} -eq 0 ] && exit 0

if ! is_root; then
  echo "Missing packages. Install them with:" >&2
  hint "${missing[@]}" >&2
  exit 1
fi

mkdir -p "$(dirname "$log")"
: >"$log"
export DEBIAN_FRONTEND=noninteractive

# step WHAT COMMAND...: one line on the terminal, begun before the command runs and ended
# with how long it took; the command's output to the log.
step() {
  local what=$1 start=$SECONDS status=0
  shift
  printf 'setup: %s ... ' "$what"
  echo "== $what: $*" >>"$log"
  "$@" </dev/null >>"$log" 2>&1 || status=$?
  if [ $status -ne 0 ]; then
    echo "failed"
    echo "setup: $* failed (exit $status); the package manager's output is in $log, ending:" >&2
    tail -n 15 "$log" | sed 's/^/  | /' >&2
    exit 1
  fi
  echo "done ($((SECONDS - start)) s)"
}

if needs_i386 "${missing[@]}"; then
  step "adding the i386 architecture" dpkg --add-architecture i386
fi
step "updating the package lists" apt-get update
step "installing ${missing[*]}" apt-get install -y --no-install-recommends "${missing[@]}"
