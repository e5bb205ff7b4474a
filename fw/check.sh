#!/usr/bin/env bash
# Checks the freestanding firmware object and the files made from it, and prints their sizes.
#   check.sh [--json FILE] [--pe IMAGE.efi --ffs FILE.ffs --fv VOLUME.fv] platform_init.o OBJECT...
# (the OBJECTs carry the -fstack-usage .su files)
# --json also writes the sizes and the five largest frames as JSON (for peisim bench).
# Fails when the object needs any symbol from outside, exports anything but the entry
# point, or would need static constructors; or when the PE32 image is not the object's code
# and data at the image's addresses, with the entry point and a base relocation for every
# absolute address the object holds.
set -euo pipefail
json= pe= ffs= fv=
while [ $# -gt 0 ]; do
  case $1 in
    --json) json=$2; shift 2 ;;
    --pe) pe=$2; shift 2 ;;
    --ffs) ffs=$2; shift 2 ;;
    --fv) fv=$2; shift 2 ;;
    *) break ;;
  esac
done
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

if [ -n "$pe" ]; then
  # The image as binutils describes it.
  header=$(objdump -p "$pe")
  field() { awk -v k="$1" '$1 == k { print $2; exit }' <<<"$header"; }
  format=$(objdump -f "$pe" | awk '/file format/ { print $NF }')
  [ "$format" = pei-i386 ] || { echo "$pe: format $format, not an IA-32 PE image (pei-i386)"; fail=1; }
  [ "$(field Magic)" = 010b ] || { echo "$pe: not PE32 (optional header magic $(field Magic))"; fail=1; }
  entry=$((16#$(field AddressOfEntryPoint)))
  alignment=$((16#$(field SectionAlignment)))
  [ "$entry" -ne 0 ] || { echo "$pe: no entry point"; fail=1; }
  if [ "$alignment" -ne $((16#$(field FileAlignment))) ]; then
    echo "$pe: section alignment $alignment differs from the file alignment: it cannot run in place"; fail=1
  fi
  # No section of the object may ask for more than the image's alignment.
  widest=$(objdump -h "$fw" | awk '/^ *[0-9]+ / && $2 !~ /^\.(group|comment|note|debug)/ { split($7, p, "\\*\\*"); if (2 ^ p[2] > w) w = 2 ^ p[2] } END { print w + 0 }')
  if [ "$widest" -gt "$alignment" ]; then
    echo "$pe: the object has a section aligned to $widest bytes, above the image's $alignment"; fail=1
  fi
  # A base relocation for every absolute address in the object's loaded sections.
  fixups=$(grep -c HIGHLOW <<<"$header" || true)
  absolute=$(readelf -rW "$fw" | awk '/^Relocation section/ { s = $3 } /R_386_32/ && s !~ /debug/ { n++ } END { print n + 0 }')
  if [ "$fixups" -ne "$absolute" ]; then
    echo "$pe: $fixups base relocations for the object's $absolute absolute addresses"; fail=1
  fi
  # Linked again as ELF at the image's section addresses, the object must give the same bytes:
  # the PE link resolved every reference as the ELF one would, and the entry is the same symbol.
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  objdump -h "$pe" | awk '/^ *[0-9]+ / { print $2, $4 }' >"$work/sections"
  {
    echo 'SECTIONS {'
    while read -r name vma; do
      case $name in
        .text) echo "  .text 0x$vma : { *(.text) *(.text.*) }" ;;
        .rdata) echo "  .rdata 0x$vma : { *(.rodata) *(.rodata.*) }" ;;
        .data) echo "  .data 0x$vma : { *(.data) *(.data.*) *(.bss) *(.bss.*) *(COMMON) }" ;;
      esac
    done <"$work/sections"
    echo '  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) } }'
  } >"$work/elf.ld"
  ld -m elf_i386 -T "$work/elf.ld" -e PlatformInitEntryPoint --no-warn-rwx-segments -o "$work/same.elf" "$fw"
  elf_entry=$((16#$(nm "$work/same.elf" | awk '$3 == "PlatformInitEntryPoint" { print $1 }')))
  entry_va=$((16#$(field ImageBase) + entry))
  if [ "$elf_entry" -ne "$entry_va" ]; then
    printf '%s: entry point 0x%X is not PlatformInitEntryPoint (0x%X)\n' "$pe" "$entry_va" "$elf_entry"; fail=1
  fi
  while read -r name vma; do
    case $name in .text|.rdata|.data) ;; *) continue ;; esac
    objcopy -O binary -j "$name" "$work/same.elf" "$work/elf$name"
    objcopy -O binary -j "$name" "$pe" "$work/pe$name"
    cmp -s "$work/elf$name" "$work/pe$name" || { echo "$pe: section $name differs from the object linked at its address"; fail=1; }
  done <"$work/sections"
fi

frames=$(for o in "$@"; do
  su=${o%.o}.su
  [ -f "$su" ] && cat "$su"
done | awk -F'\t' '{ n = split($1, p, ":"); printf "%d\t%s\t%s\n", $2, p[n], $3 }' | sort -rn | head -n 5)
echo "Five largest stack frames (bytes, function, kind):"
echo "$frames" | awk -F'\t' '{ printf "%8d  %s  %s\n", $1, $2, $3 }'

bytes() { [ -n "$1" ] && stat -c %s "$1" || echo 0; }
if [ -n "$pe" ]; then
  # The object's file carries debug records: its loaded bytes are what compares with the rest.
  echo "Firmware files (bytes):"
  printf "  %-34s %7d\n" "$(basename "$fw") (text + rodata + data)" $((text + rodata + data)) \
    "$(basename "$pe") (PE32 image)" "$(bytes "$pe")" "$(basename "$ffs") (FFS file)" "$(bytes "$ffs")" \
    "$(basename "$fv") (firmware volume)" "$(bytes "$fv")"
fi

if [ -n "$json" ]; then
  {
    printf '{"object": "%s", "text": %d, "rodata": %d, "data": %d, "bss": %d, ' \
      "$(basename "$fw")" "$text" "$rodata" "$data" "$bss"
    printf '"pe32_bytes": %d, "ffs_bytes": %d, "fv_bytes": %d, "stack_frames": [' \
      "$(bytes "$pe")" "$(bytes "$ffs")" "$(bytes "$fv")"
    echo "$frames" | awk -F'\t' 'NF { gsub(/"/, "\\\"", $2); printf "%s{\"bytes\": %d, \"function\": \"%s\"}", (n++ ? ", " : ""), $1, $2 }'
    echo ']}'
  } > "$json"
fi

exit $fail
