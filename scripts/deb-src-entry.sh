#!/usr/bin/env bash
# deb-src-entry.sh APT_FOLDER CODENAME: the deb-src entry (deb822) the Windows cross build
# needs, made from the machine's own Debian entry for that release: the first enabled
# "deb" entry whose suites include CODENAME, from APT_FOLDER/sources.list.d/*.sources,
# then APT_FOLDER/sources.list and APT_FOLDER/sources.list.d/*.list. Its URIs, components
# and key are kept, so a machine that uses a local mirror keeps using it. Fails with a
# message when there is no such entry.
set -euo pipefail
apt_folder=$1
codename=$2

# One deb822 stanza: prints URIs, components and signed-by (may be empty), one a line,
# for the first that fits.
deb822_entry='
  function flush() {
    if (types ~ /(^| )deb( |$)/ && enabled != "no" && index(" " suites " ", " " suite " ") && uris != "") {
      print uris; print comps; print signed; done = 1; exit
    }
    types = ""; uris = ""; suites = ""; comps = ""; signed = ""; enabled = ""
  }
  /^[[:space:]]*#/ { next }
  /^[[:space:]]*$/ { flush(); next }
  {
    key = tolower($1); sub(/:$/, "", key); value = $0; sub(/^[^:]*:[[:space:]]*/, "", value)
    if (key == "types") types = value
    else if (key == "uris") uris = value
    else if (key == "suites") suites = value
    else if (key == "components") comps = value
    else if (key == "signed-by") signed = value
    else if (key == "enabled") enabled = tolower(value)
  }
  END { if (!done) flush() }'
# deb [option=value ...] URI SUITE COMPONENT...
one_line_entry='
  $1 != "deb" { next }
  {
    signed = ""; i = 2
    if ($2 ~ /^\[/) {
      for (; i <= NF; i++) {
        option = $i; sub(/^\[/, "", option); sub(/\]$/, "", option)
        if (option ~ /^signed-by=/) { signed = option; sub(/^signed-by=/, "", signed) }
        if ($i ~ /\]$/) { i++; break }
      }
    }
    if ($(i + 1) != suite) next
    comps = ""
    for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
    print $i; print comps; print signed; exit
  }'
entry=""
for file in "$apt_folder"/sources.list.d/*.sources; do
  [ -f "$file" ] || continue
  entry=$(awk -v suite="$codename" "$deb822_entry" "$file")
  [ -n "$entry" ] && break
done
if [ -z "$entry" ]; then
  for file in "$apt_folder"/sources.list "$apt_folder"/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    entry=$(awk -v suite="$codename" "$one_line_entry" "$file")
    [ -n "$entry" ] && break
  done
fi
if [ -z "$entry" ]; then
  echo "deb-src-entry.sh: no enabled Debian entry for $codename in $apt_folder/sources.list*; add a deb-src entry for it by hand" >&2
  exit 1
fi
uris=$(sed -n 1p <<<"$entry")
components=$(sed -n 2p <<<"$entry")
signed_by=$(sed -n 3p <<<"$entry")
echo "Types: deb-src"
echo "URIs: $uris"
echo "Suites: $codename"
echo "Components: ${components:-main}"
if [ -n "$signed_by" ]; then echo "Signed-By: $signed_by"; fi
