#!/usr/bin/env bash
# Makes the image's copy of the firmware object: the checked object itself, byte for byte,
# with the named functions (and data) made global again so that the harness can call them.
#   globalize.sh platform_init.o OUT NAME...
# A NAME is a C++ name without parameters (GetCpuSku, hw::WriteMsr); it must name exactly
# one defined symbol of the object.
set -euo pipefail
in=$1 out=$2; shift 2

# The same symbol table twice, unsorted: mangled and demangled names line up.
mangled=$(nm -p --defined-only "$in" | awk '{print $3}')
demangled=$(nm -p --defined-only -C "$in" | cut -d' ' -f3- | sed 's/(.*//')
# Link-time clones of a function (name.part.0, name.constprop.0) are not the function.
table=$(paste -d'\t' <(echo "$mangled") <(echo "$demangled") | awk -F'\t' '$1 !~ /\./')

args=()
for name in "$@"; do
  found=$(awk -F'\t' -v n="$name" '$2 == n {print $1}' <<<"$table" | sort -u)
  count=$(grep -c . <<<"$found" || true)
  if [ "$count" -ne 1 ]; then
    echo "globalize.sh: $name names $count symbols of $in" >&2
    exit 1
  fi
  args+=("--globalize-symbol=$found")
done
objcopy "${args[@]}" "$in" "$out"
