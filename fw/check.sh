#!/usr/bin/env bash
# Checks the freestanding firmware object and prints its size report.
#   check.sh [--json FILE] platform_init.o OBJECT...   (the objects carry the -fstack-usage .su files)
# --json also writes the sizes and the five largest frames as JSON (for peisim bench).
# Fails when the object needs any symbol from outside, exports anything but the entry
# point, or would need static constructors.
set -euo pipefail
json=
if [ "${1:-}" = "--json" ]; then json=$2; shift 2; fi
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
read -r text rodata data bss < <(size -A "$fw" | awk '
  $1 ~ /^\.text/                 { text += $2 }
  $1 ~ /^\.rodata/               { rodata += $2 }
  $1 ~ /^\.data/                 { data += $2 }
  $1 ~ /^\.bss/                  { bss += $2 }
  END { print text + 0, rodata + 0, data + 0, bss + 0 }')
printf "  text   %7d bytes\n  rodata %7d bytes\n  data   %7d bytes\n  bss    %7d bytes\n" "$text" "$rodata" "$data" "$bss"

frames=$(for o in "$@"; do
  su=${o%.o}.su
  [ -f "$su" ] && cat "$su"
done | awk -F'\t' '{ n = split($1, p, ":"); printf "%d\t%s\t%s\n", $2, p[n], $3 }' | sort -rn | head -n 5)
echo "Five largest stack frames (bytes, function, kind):"
echo "$frames" | awk -F'\t' '{ printf "%8d  %s  %s\n", $1, $2, $3 }'

if [ -n "$json" ]; then
  {
    printf '{"object": "%s", "text": %d, "rodata": %d, "data": %d, "bss": %d, "stack_frames": [' \
      "$(basename "$fw")" "$text" "$rodata" "$data" "$bss"
    echo "$frames" | awk -F'\t' 'NF { gsub(/"/, "\\\"", $2); printf "%s{\"bytes\": %d, \"function\": \"%s\"}", (n++ ? ", " : ""), $1, $2 }'
    echo ']}'
  } > "$json"
fi

exit $fail
