#!/bin/bash
# Builds the Windows Installer package of the register with Debian's wixl and
# msibuild (msitools) from a staged release folder.
#
# Usage: msi_package.sh STAGE VERSION PRODUCT_NAME PUBLISHER ICON OUTPUT.msi
#
# STAGE holds what cmake/release.cmake stages for the zip: vardello.exe,
# vardello-tool.exe, user-guide.html, user-guide.md, zqvmailer.dbf (the empty
# register made by the packaged tool) and screenshots/*.png. VERSION is
# MAJOR.MINOR.PATCH. The package is cmake/vardello.wxs with the screenshots
# the stage holds, finished by the statements of cmake/msi_register.sql.
# A package that cannot be finished is removed, so none is left half made.
set -euo pipefail
if [ "$#" -ne 6 ]; then
  echo "usage: msi_package.sh STAGE VERSION PRODUCT_NAME PUBLISHER ICON OUTPUT.msi" >&2
  exit 2
fi
stage=$1 version=$2 name=$3 publisher=$4 icon=$5 output=$6
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The guide's pictures: one component in INSTALLDIR\screenshots.
{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi"><Fragment>'
  echo '  <DirectoryRef Id="GuideScreenshots">'
  echo '    <Component Id="Screenshots" Guid="6e0f4b2d-8a13-4c7e-95d1-3b7a2f9c0e58">'
  n=0
  for shot in "$stage"/screenshots/*.png; do
    [ -f "$shot" ] || continue
    n=$((n + 1))
    file=$(basename "$shot")
    keypath=""
    [ "$n" -eq 1 ] && keypath=' KeyPath="yes"'
    echo "      <File Id=\"shot$n\" Name=\"$file\" Source=\"stage/screenshots/$file\"$keypath />"
  done
  echo '    </Component>'
  echo '  </DirectoryRef>'
  echo '</Fragment></Wix>'
} >"$work/screenshots.wxs"

# wixl takes the files by names relative to the folder it runs in.
ln -s "$(realpath "$stage")" "$work/stage"
cp "$icon" "$work/vardello.ico"
cp "$here/vardello.wxs" "$work/vardello.wxs"
output=$(realpath -m "$output")
rm -f "$output"
# wixl reports some faults of its input only as messages and still writes a
# package: any message but its warning about the attributes it ignores is
# taken as a failure.
status=0
(cd "$work" && wixl -o "$output" \
  -D "Version=$version" -D "ProductName=$name" -D "Publisher=$publisher" \
  -D "Stage=stage" -D "Icon=vardello.ico" vardello.wxs screenshots.wxs) 2>"$work/wixl.log" ||
  status=$?
if [ "$status" -ne 0 ] || grep -q . "$work/wixl.log"; then
  cat "$work/wixl.log" >&2
  rm -f "$output"
  echo "msi_package: wixl failed (exit code $status)" >&2
  exit 1
fi

upgrade_code=$(msiinfo export "$output" Property | tr -d '\r' |
  awk -F '\t' '$1 == "UpgradeCode" { print $2 }')
queries=()
while IFS= read -r line; do
  case "$line" in --* | "") continue ;; esac
  line=${line//@UPGRADE_CODE@/${upgrade_code^^}}
  queries+=(-q "${line//@VERSION@/$version}")
done <"$here/msi_register.sql"
if ! msibuild "$output" "${queries[@]}"; then
  rm -f "$output"
  echo "msi_package: a statement of msi_register.sql failed" >&2
  exit 1
fi
