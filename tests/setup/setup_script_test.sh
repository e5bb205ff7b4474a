#!/usr/bin/env bash
# scripts/setup.sh against a fake package manager (id, dpkg, dpkg-query, apt-get on PATH):
# what it prints and runs as root and as a user, with and without the i386 architecture,
# and when apt-get fails. Touches no real package.
#   setup_script_test.sh [SETUP_SH]
set -uo pipefail
setup=${1:-"$(cd "$(dirname "$0")/../.." && pwd)/scripts/setup.sh"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

cat >"$work/bin/id" <<'SH'
#!/bin/sh
echo "$FAKE_UID"
SH
cat >"$work/bin/dpkg-query" <<'SH'
#!/bin/sh
# dpkg-query -W -f=... PACKAGE
for p; do :; done
grep -qx "$p" "$FAKE_ROOT/installed" && printf 'install ok installed' && exit 0
exit 1
SH
cat >"$work/bin/dpkg" <<'SH'
#!/bin/sh
case "$1" in
  --print-architecture) echo amd64 ;;
  --print-foreign-architectures) cat "$FAKE_ROOT/foreign" ;;
  --add-architecture) echo "dpkg $*" >>"$FAKE_ROOT/calls"; echo "$2" >>"$FAKE_ROOT/foreign" ;;
esac
SH
cat >"$work/bin/apt-get" <<'SH'
#!/bin/sh
echo "apt-get $*" >>"$FAKE_ROOT/calls"
i=0
while [ $i -lt 400 ]; do echo "Get:$i http://deb.example/ pkg-$i"; i=$((i + 1)); done
if [ "$1" = install ] && [ -n "${FAKE_APT_FAIL:-}" ]; then
  echo "E: Unable to locate package $FAKE_APT_FAIL"
  exit 100
fi
SH
chmod +x "$work/bin/"*

failures=0
fail() { echo "FAIL [$name]: $*"; failures=$((failures + 1)); }
expect_code() { [ "$code" -eq "$1" ] || fail "exit $code, expected $1; stderr: $(cat "$work/err")"; }
expect_in() { grep -qF -- "$2" "$work/$1" || fail "$1 lacks '$2': $(cat "$work/$1")"; }
expect_not_in() { ! grep -qF -- "$2" "$work/$1" || fail "$1 holds '$2'"; }
expect_lines() { [ "$(wc -l <"$work/$1")" -eq "$2" ] || fail "$1 has $(wc -l <"$work/$1") lines, expected $2: $(cat "$work/$1")"; }

# case NAME UID FOREIGN "INSTALLED..." PROFILE [EXTRA...]
run_case() {
  name=$1 uid=$2 foreign=$3 installed=$4
  shift 4
  rm -rf "$work/root" && mkdir "$work/root"
  printf '%s\n' $installed >"$work/root/installed"
  printf '%s' "$foreign" >"$work/root/foreign"
  : >"$work/root/calls"
  PATH="$work/bin:$PATH" FAKE_UID=$uid FAKE_ROOT="$work/root" SETUP_LOG="$work/root/log/setup.log" \
    bash "$setup" "$@" >"$work/out" 2>"$work/err"
  code=$?
  cp "$work/root/calls" "$work/calls"
  [ -f "$work/root/log/setup.log" ] && cp "$work/root/log/setup.log" "$work/log" || : >"$work/log"
}

build="cmake ninja-build g++ g++-multilib make nlohmann-json3-dev libcli11-dev binutils"
tests="googletest libgtest-dev python3-jsonschema"
peers="swtpm swtpm-tools tpm2-tools qemu-system-x86 uefitool-cli libunicorn-dev:i386"
fuzz="clang-14 libclang-rt-14-dev"

run_case "root, all there" 0 "" "$build" run
expect_code 0; expect_lines out 0; expect_lines err 0; expect_lines calls 0

run_case "root, fresh machine" 0 "" "binutils make" run
expect_code 0; expect_lines out 2; expect_lines err 0
expect_in out "setup: updating the package lists ... done ("
expect_in out "setup: installing cmake ninja-build g++ g++-multilib nlohmann-json3-dev libcli11-dev ... done ("
expect_in calls "apt-get update"
expect_in calls "apt-get install -y --no-install-recommends cmake ninja-build"
expect_lines log 802  # two step headers and the package manager's 800 lines

run_case "root, ci adds i386 once" 0 "" "$build $tests $fuzz swtpm swtpm-tools tpm2-tools qemu-system-x86" ci
expect_code 0; expect_lines out 3
expect_in out "setup: adding the i386 architecture ... done ("
expect_in out "setup: installing uefitool-cli libunicorn-dev:i386 ... done ("
[ "$(head -n 1 "$work/calls")" = "dpkg --add-architecture i386" ] || fail "the architecture is not added first: $(cat "$work/calls")"
expect_not_in out "Get:"

run_case "root, i386 already known" 0 "i386" "$build $tests" test
expect_code 0; expect_lines out 2; expect_not_in calls "dpkg --add-architecture"
expect_in out "setup: installing swtpm swtpm-tools tpm2-tools qemu-system-x86 uefitool-cli libunicorn-dev:i386 ... done ("

export FAKE_APT_FAIL=no-such-package
run_case "root, apt-get fails" 0 "i386" "$build" run no-such-package
unset FAKE_APT_FAIL
expect_code 1; expect_lines out 2
expect_in out "setup: installing no-such-package ... failed"
expect_in err "setup: apt-get install -y --no-install-recommends no-such-package failed (exit 100); the package manager's output is in $work/root/log/setup.log"
expect_in err "E: Unable to locate package no-such-package"
[ "$(grep -c '^  | ' "$work/err")" -eq 15 ] || fail "not the last 15 lines: $(cat "$work/err")"
expect_not_in out "Get:"

run_case "user, missing build packages" 1000 "" "binutils" run
expect_code 1; expect_lines out 0; expect_lines calls 0
expect_in err "sudo apt-get install -y cmake ninja-build g++ g++-multilib make nlohmann-json3-dev libcli11-dev"
expect_not_in err "dpkg --add-architecture"

run_case "user, missing peers are skipped" 1000 "" "$build $tests" test
expect_code 0; expect_lines calls 0
expect_in err "the tests that need swtpm swtpm-tools tpm2-tools qemu-system-x86 uefitool-cli libunicorn-dev:i386 will be skipped"
expect_in err "sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install -y swtpm"

run_case "user, peers but i386 known" 1000 "i386" "$build $tests swtpm swtpm-tools tpm2-tools qemu-system-x86" test
expect_code 0; expect_lines err 2
expect_in err "  sudo apt-get install -y uefitool-cli libunicorn-dev:i386"

run_case "user, ci needs the emulator" 1000 "" "$build $tests $fuzz swtpm swtpm-tools tpm2-tools qemu-system-x86 uefitool-cli" ci
expect_code 1
expect_in err "  sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install -y libunicorn-dev:i386"

run_case "bad profile" 1000 "" "" nonsense
expect_code 2; expect_in err "unknown profile 'nonsense'"

[ $failures -eq 0 ] && echo "setup.sh: every case passed"
exit $((failures != 0))
