#!/usr/bin/env bash
# Checks the freestanding firmware object and prints its size report.
#   check.sh platform_init.o OBJECT...   (the objects carry the -fstack-usage .su files)
# Fails when the object needs any symbol from outside, exports anything but the entry
# point, or would need static constructors.
set -euo pipefail
fw=$1; shift
fail=0

undefined=$(nm -u "$fw" || true)
if [ -n "$undefined" ]; then
  echo "firmware object has undefined symbols:"; echo "$undefined" | sed 's/^/  /'
  fail=1
fi

exported=$(nm -g --defined-only "$fw" | awk '{print $3}')
if [ "$exported" != "PlatformInitEntryPoint" ]; then
  echo "firmware object must export only PlatformInitEntryPoint; it exports:"
  echo "$exported" | sed 's/^/  /'
  fail=1
fi

ctors=$(objdump -h "$fw" | awk '$2 ~ /^\.(init_array|ctors|init|fini_array|dtors)/ {print $2}')
if [ -n "$ctors" ]; then
  echo "firmware object needs static constructors or destructors (sections: $ctors)"
  fail=1
fi

echo "Firmware object: $fw"
size -A "$fw" | awk '
  $1 ~ /^\.text/                 { text += $2 }
  $1 ~ /^\.rodata/               { rodata += $2 }
  $1 ~ /^\.data/                 { data += $2 }
  $1 ~ /^\.bss/                  { bss += $2 }
  END { printf "  text   %7d bytes\n  rodata %7d bytes\n  data   %7d bytes\n  bss    %7d bytes\n", text, rodata, data, bss }'

echo "Five largest stack frames (bytes, function, kind):"
for o in "$@"; do
  su=${o%.o}.su
  [ -f "$su" ] && cat "$su"
done | awk -F'\t' '{ n = split($1, p, ":"); printf "%8d  %s  %s\n", $2, p[n], $3 }' \
     | sort -rn | head -n 5

exit $fail
