#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop gets
# from it: the program, a menu entry that desktop-file-validate accepts,
# the icon it names (SVG and every PNG size, each as large as its folder
# says), and AppStream metainfo that appstreamcli accepts, launching that
# entry and showing screenshots the repository holds.
# Usage: check_install.sh CMAKE BUILD_DIR SOURCE_DIR
set -euo pipefail
cmake_cmd=$1 build=$2 source=$3
app_id=io.github.tavelka.Tavelka
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$cmake_cmd" --install "$build" --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/tavelka" ] || fail "bin/tavelka is not installed"

desktop=$prefix/share/applications/$app_id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $app_id.desktop"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Name)" = "Тавелка" ] || fail "Name is '$(entry Name)'"
[ "$(entry Exec)" = "tavelka" ] || fail "Exec is '$(entry Exec)'"
[ "$(entry Categories)" = "Office;Finance;" ] || fail "Categories is '$(entry Categories)'"
entry Comment | LC_ALL=C.UTF-8 grep -qP '\p{Cyrillic}' || fail "the Comment is not in Russian"

icon=$(entry Icon)
icons=$prefix/share/icons/hicolor
[ -f "$icons/scalable/apps/$icon.svg" ] || fail "no scalable icon named $icon"
for size in 16 24 32 48 64 128 256; do
  png=$icons/${size}x${size}/apps/$icon.png
  if [ ! -f "$png" ]; then
    fail "no ${size}x${size} icon"
    continue
  fi
  # Width and height are the two big-endian words after the PNG's IHDR tag.
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
  [ "$width x $height" = "$size x $size" ] || fail "the ${size}x${size} icon is $width x $height"
done

metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli rejects the metainfo"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $app_id.desktop"
shots=$(grep -o 'docs/screenshot-[a-z]*\.png' "$metainfo")
[ -n "$shots" ] || fail "the metainfo shows no screenshots"
for shot in $shots; do
  [ -f "$source/$shot" ] || fail "the metainfo shows $shot, which the repository lacks"
done

[ "$failures" -eq 0 ] || exit 1
echo "installed tree is complete and valid"
