#!/usr/bin/env bash
# Checks that each Windows program needs only Windows' own DLLs (everything else is linked
# statically) and that the GUI programs are built for the GUI subsystem (no console opens).
#
#   check_imports.sh OBJDUMP [--gui FILE]... [FILE]...
set -euo pipefail
objdump=$1
shift
# Windows' own libraries (system32), in upper case.
allowed=" ADVAPI32.DLL BCRYPT.DLL COMCTL32.DLL COMDLG32.DLL CRYPT32.DLL GDI32.DLL IPHLPAPI.DLL
 KERNEL32.DLL MSIMG32.DLL MSVCRT.DLL NTDLL.DLL OLE32.DLL OLEAUT32.DLL SECUR32.DLL SHELL32.DLL
 SHLWAPI.DLL USER32.DLL USERENV.DLL UXTHEME.DLL VERSION.DLL WININET.DLL WINMM.DLL WS2_32.DLL
 WLDAP32.DLL NORMALIZ.DLL DWMAPI.DLL WINHTTP.DLL "
allowed=" $(echo $allowed) " # one space between names, also where the list breaks its lines
failed=0
gui=0
for arg in "$@"; do
  if [ "$arg" = "--gui" ]; then
    gui=1
    continue
  fi
  headers=$("$objdump" -p "$arg")
  while read -r dll; do
    upper=$(echo "$dll" | tr '[:lower:]' '[:upper:]')
    case "$upper" in API-MS-WIN-*) continue ;; esac
    if [[ "$allowed" != *" $upper "* ]]; then
      echo "$(basename "$arg"): imports $dll, which is not part of Windows" >&2
      failed=1
    fi
  done < <(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p')
  subsystem=$(echo "$headers" | sed -n 's/^Subsystem[[:space:]]*//p')
  if [ "$gui" = 1 ] && [[ "$subsystem" != *"Windows GUI"* ]]; then
    echo "$(basename "$arg"): subsystem is '$subsystem', expected Windows GUI" >&2
    failed=1
  fi
  echo "$(basename "$arg"): $(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '\n' ' ')"
  gui=0
done
exit $failed
