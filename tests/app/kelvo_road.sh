#!/bin/sh
# The host program's road on engraved pages: KELVO OUTDIR CASE NIFF-DUMP PAGE-ANALYSIS. The pages are converted to
# G4 TIFF first, as a scanner would deliver them.
set -u
kelvo=$1 out=$2 case=$3 dump=$4 analysis=$5
pages=$(dirname "$0")/../fixtures/pages
mkdir -p "$out"
tiff() { pnmtotiff -g4 "$pages/$1.pbm" >"$out/$1.tif" && echo "$out/$1.tif"; }
fail() { echo "FAIL: $*"; exit 1; }
case $case in
  two-pages)
    a=$(tiff two-staves-300) && b=$(tiff lone-stave-300) || fail "no TIFF"
    rm -f "$out/two.nif"
    "$kelvo" recognize "$a" "$b" -o "$out/two.nif" 2>"$out/two.log"; rc=$?
    cat "$out/two.log"
    [ $rc -eq 0 ] || fail "exit $rc"
    [ -s "$out/two.nif" ] || fail "no NIFF file"
    n=$(grep -c '^progress: Recognition of file: ' "$out/two.log")
    [ "$n" -eq 2 ] || fail "$n page progress lines"
    # The project's NIFF reader finds the systems and staves the page analysis reports.
    "$dump" "$out/two.nif" >"$out/two.dump" || fail "the NIFF reader refused the file"
    chunks() { grep -cE "^CHUNK [0-9]+ $1( |\$)" "$out/two.dump"; }
    lines() { { "$analysis" "$pages/two-staves-300.pbm"; "$analysis" "$pages/lone-stave-300.pbm"; } | grep -c "^$1 "; }
    [ "$(chunks pghd)" -eq 2 ] || fail "$(chunks pghd) pages"
    [ "$(chunks syhd)" -eq "$(lines system)" ] || fail "$(chunks syhd) systems, page analysis $(lines system)"
    [ "$(chunks sthd)" -eq "$(lines stave)" ] || fail "$(chunks sthd) staves, page analysis $(lines stave)"
    [ "$(chunks note)" -gt 0 ] || fail "no notes"
    ;;
  no-music)
    a=$(tiff no-music-150) || fail "no TIFF"
    "$kelvo" recognize "$a" -o "$out/none.nif"; rc=$?
    [ $rc -eq 1 ] || fail "exit $rc"
    [ ! -e "$out/none.nif" ] || fail "a file was written"
    ;;
  missing-folder)
    a=$(tiff two-staves-300) || fail "no TIFF"
    "$kelvo" recognize "$a" -o "$out/no/such/folder/x.nif"; rc=$?
    [ $rc -eq 2 ] || fail "exit $rc"
    ;;
  unreadable)
    # A page the imaging layer cannot read: one report, then the road ends without asking again.
    "$kelvo" recognize "$pages/two-staves-300.pbm" -o "$out/bad.nif" 2>"$out/bad.log"; rc=$?
    cat "$out/bad.log"
    [ $rc -eq 1 ] || fail "exit $rc"
    n=$(grep -c 'Error Report' "$out/bad.log")
    [ "$n" -eq 1 ] || fail "$n error reports"
    grep -q 'the page images could not be read' "$out/bad.log" || fail "no message"
    ;;
  *) fail "unknown case $case" ;;
esac
echo ok
