#!/usr/bin/env bash
# Pelorin.exe is linked fully static: the DLLs it imports are all Windows'
# own, so the folder needs no DLL beside the program.
#   system_dlls_only.sh PELORIN_EXE
set -euo pipefail
exe="${1:?path of Pelorin.exe}"
SYSTEM="advapi32 comctl32 comdlg32 crypt32 dwmapi gdi32 hid imm32 kernel32 msimg32 msvcrt
ole32 oleaut32 opengl32 setupapi shell32 shlwapi user32 uxtheme version winmm ws2_32"
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print tolower($3)}')
[ -n "$dlls" ] || { echo "FALLITO: nessuna DLL importata letta da $exe" >&2; exit 1; }
for dll in $dlls; do
    name=${dll%.dll}
    case " $(echo $SYSTEM) " in
    *" $name "*) ;;
    *) echo "FALLITO: $exe importa $dll, che non è di Windows" >&2; exit 1 ;;
    esac
done
echo "DLL importate: $(echo $dlls)"
echo ok
