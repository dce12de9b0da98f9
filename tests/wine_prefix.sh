#!/usr/bin/env bash
# Creates (setup) or removes (cleanup) the fresh wine prefix that the Windows
# end-to-end cases share.
set -eu
action=$1 prefix=$2
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ -d "$prefix" ]; then wineserver -k 2>/dev/null || true; fi
rm -rf "$prefix"
[ "$action" = cleanup ] && exit 0
mkdir -p "$prefix"
wineboot -i >/dev/null 2>&1
wineserver -w
