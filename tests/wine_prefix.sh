#!/usr/bin/env bash
# Creates (setup) or removes (cleanup) the fresh wine prefix that the Windows
# end-to-end cases share.
#
# setup also leaves a persistent wineserver running, with wine's services
# already started from here. Otherwise the first case to start wine would
# start them, they would inherit that case's stdout and stderr pipes, and
# the case would wait for its end of file until the last wine case ended.
#
# Wine's USB and HID bus drivers are left out: a console tool needs none,
# and when the prefix's services start again during a run, their driver
# host has crashed there and written its report into a case's stderr. The
# cases set the same overrides (tests/support/tool_run.cpp).
set -eu
action=$1 prefix=$2
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winebus.sys,wineusb.sys,winehid.sys=d"
if [ -d "$prefix" ]; then wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; fi
rm -rf "$prefix"
[ "$action" = cleanup ] && exit 0
mkdir -p "$prefix"
wineboot -i </dev/null >/dev/null 2>&1
wineserver -w
setsid wineserver -p </dev/null >/dev/null 2>&1 &
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
