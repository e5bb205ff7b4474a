#!/usr/bin/env bash
# Links the freestanding firmware object: one link-time-optimised relocatable object from
# the compiled sources, with every section nothing reaches from the entry point dropped.
#   link.sh OUT "CODEGEN FLAGS" KEPT_NAMES -- OBJECT...
# KEPT_NAMES (one string, space-separated C++ names without parameters, as in globalize.sh)
# are roots besides the entry point: the QEMU test image calls them from outside. The
# link's stack-usage records are written to OUT with .su for .o (fw/check.sh reads them).
set -euo pipefail
out=$1 flags=$2 kept=$3; shift 3
[ "$1" = "--" ] && shift

mangled=$(nm -p --defined-only "$@" 2>/dev/null | awk 'NF == 3 {print $3}')
demangled=$(nm -p --defined-only -C "$@" 2>/dev/null | awk 'NF >= 3' | cut -d' ' -f3- | sed 's/(.*//')
table=$(paste -d'\t' <(echo "$mangled") <(echo "$demangled") | awk -F'\t' '$1 !~ /\./')
roots=(-Wl,--entry=PlatformInitEntryPoint)
for name in $kept; do
  found=$(awk -F'\t' -v n="$name" '$2 == n {print $1}' <<<"$table" | sort -u)
  if [ "$(grep -c . <<<"$found" || true)" -ne 1 ]; then
    echo "link.sh: $name names no single symbol of the objects" >&2
    exit 1
  fi
  roots+=("-Wl,--undefined=$found")
done

work=$(mktemp -d "${out}.XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2086
"${CXX:-g++}" $flags -nostdlib -r -flto -flto-partition=none -ffunction-sections -fdata-sections -flinker-output=nolto-rel -fstack-usage \
    -Wl,--gc-sections "${roots[@]}" -o "$work/full.o" "$@"
cat "$work"/*.su > "${out%.o}.su"
objcopy --keep-global-symbol=PlatformInitEntryPoint "$work/full.o" "$out"
