#!/usr/bin/env bash
# Opens the module's firmware volume with an independent reader, UEFIExtract (Debian package
# uefitool-cli), and checks what it finds there:
#   read_volume.sh VOLUME.fv FILE-GUID UI-NAME DEPEX-PPI-GUID...
# one PEI module named FILE-GUID and UI-NAME with exactly the sections dependency expression,
# PE32 image (x86), user interface, version, in that order; the expression PUSHes the PPIs in
# the order given, ANDed; every checksum valid; and no message from the reader but its note
# that a volume without a reset vector has no volume top file.
# Exit 0 when all hold, 1 with the differences, 77 (skipped) without UEFIExtract.
set -euo pipefail
if ! command -v UEFIExtract >/dev/null; then
  echo "UEFIExtract is not installed (Debian package uefitool-cli): the volume is not read"
  exit 77
fi
[ $# -ge 4 ] || { echo "usage: read_volume.sh VOLUME.fv FILE-GUID UI-NAME DEPEX-PPI-GUID..."; exit 2; }
volume=$1 guid=${2^^} name=$3; shift 3
ppis=("$@")
[ -f "$volume" ] || { echo "$volume: no such file"; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$volume" "$work/volume.fv"
fail=0
problem() { echo "$volume: $*"; fail=1; }

if ! (cd "$work" && UEFIExtract volume.fv all) >"$work/messages" 2>&1; then
  problem "UEFIExtract failed"
fi
unexpected=$(grep -v -x 'parse: not a single Volume Top File is found, the image may be corrupted' "$work/messages" || true)
[ -z "$unexpected" ] || problem "UEFIExtract reported:"$'\n'"$unexpected"

# The report's rows, as "Type|Subtype|Name" with the tree prefix and padding removed.
rows=$(awk -F'|' 'NR > 1 { for (i = 1; i <= NF; i++) gsub(/^[ -]+|[ ]+$/, "", $i)
                           print $1 "|" $2 "|" $6 ($7 != "" ? "|" $7 : "") }' "$work/volume.fv.report.txt")
expected="Image|UEFI|UEFI image
Volume|FFSv2|8C8CE578-8A3D-4F1C-9935-896185C32DD3
File|PEI module|$guid|$name
Section|PEI dependency|PEI dependency section
Section|PE32 image|PE32 image section
Section|UI|UI section
Section|Version|Version section
Free space||Volume free space"
if [ "$rows" != "$expected" ]; then
  problem "the reader's tree differs from what was packed:"
  diff <(echo "$expected") <(echo "$rows") | sed 's/^/  /' || true
fi

dump="$work/volume.fv.dump/0 8C8CE578-8A3D-4F1C-9935-896185C32DD3"
file="$dump/0 $name"
# The info line each item must carry: item directory (relative to the dump) and the line.
while IFS='|' read -r item line; do
  info="$dump/$item/info.txt"
  if [ ! -f "$info" ] || ! grep -q -x -F "$line" "$info"; then
    problem "${item:-volume}: no \"$line\" in the reader's information"
  fi
done <<EOF
|Erase polarity: 1
0 $name|File GUID: $guid
0 $name|Type: 06h
0 $name|Attributes: 48h
0 $name/1 PE32 image section|Machine type: x86
0 $name/2 UI section|Text: $name
EOF
for check in "$dump/info.txt" "$file/info.txt"; do
  bad=$(grep -E 'hecksum: ' "$check" | grep -v ', valid$' || true)
  [ -z "$bad" ] || problem "checksum not valid: $bad"
done

expression=$(sed -n '/^Parsed expression:/,$p' "$file/0 PEI dependency section/info.txt" | tail -n +2)
wanted=$(for i in "${!ppis[@]}"; do echo "PUSH ${ppis[$i]^^}"; [ "$i" -gt 0 ] && echo AND; done; echo END)
[ "$expression" = "$wanted" ] || problem "dependency expression is"$'\n'"$expression"$'\n'"instead of"$'\n'"$wanted"

[ $fail -eq 0 ] && echo "$volume: UEFIExtract finds the PEI module $guid ($name) and its four sections"
exit $fail
