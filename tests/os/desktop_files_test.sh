#!/usr/bin/env bash
# The launcher, the file types and the icon as a desktop sees them once
# installed: the launcher is valid; installed into a temporary prefix (the
# component "desktop" of the build folder given) with the databases built
# there, xdg-mime recognises the program's file types and names the launcher
# as the default for them and for a WAVE file.
#   desktop_files_test.sh SOURCE-FOLDER BUILD-FOLDER
set -euo pipefail
source_folder=$1
build_folder=$2

fail() {
  echo "desktop_files_test: $*" >&2
  exit 1
}

desktop-file-validate "$source_folder/resources/desktop/sonabelle.desktop" || fail "the launcher is not valid"

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_folder" --prefix "$prefix" --component desktop >/dev/null
for size in 48 128 256; do
  [ -s "$prefix/share/icons/hicolor/${size}x$size/apps/sonabelle.png" ] || fail "no $size-pixel icon installed"
done

# A desktop-neutral session that sees the prefix first and the system's
# own types after it.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
export HOME="$prefix/home" XDG_CONFIG_HOME="$prefix/config" XDG_CONFIG_DIRS="$prefix/etc"
export XDG_DATA_HOME="$prefix/share" XDG_DATA_DIRS="$prefix/share:/usr/share"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CONFIG_DIRS"
update-mime-database "$prefix/share/mime"
update-desktop-database "$prefix/share/applications"

files="$prefix/files"
mkdir -p "$files"
printf 'KWSProject' >"$files/Take One.rip"
printf 'list' >"$files/Mixes.riplist"
printf 'PK' >"$files/Tools.ripscript"
printf 'RIFF\044\0\0\0WAVEfmt ' >"$files/voice.wav"

while IFS="|" read -r name type; do
  found=$(xdg-mime query filetype "$files/$name")
  [ "$found" = "$type" ] || fail "$name: type \"$found\", not \"$type\""
  handler=$(xdg-mime query default "$type")
  [ "$handler" = "sonabelle.desktop" ] || fail "$type: default \"$handler\", not the launcher"
done <<'CASES'
Take One.rip|application/x-sonabelle-rip
Mixes.riplist|application/x-sonabelle-riplist
Tools.ripscript|application/x-sonabelle-ripscript
voice.wav|audio/x-wav
CASES
echo "desktop_files_test: the launcher, the file types and the icon are in order"
