#!/bin/sh
# Checks that each built program is a Windows GUI executable for the given
# processor (32-bit i686 by default, or x86_64) that imports system DLLs
# only, so that it runs on a clean Windows with nothing beside it.
#
#   check_pe.sh [--objdump PATH] [--arch i686|x86_64] [--allow DLL]
#               [--require "DLL..."] [--forbid "FUNCTION..."] program.exe...
#
# --allow adds a system DLL to those the programs may import; --require
# replaces the list of those they must; --forbid names functions they must
# not import, from any DLL: those of newer systems than the programs start
# on, which they look up at run time instead.
set -u

objdump=i686-w64-mingw32-objdump
arch=i686
# What the programs may import, and what they must.
allowed="kernel32.dll user32.dll gdi32.dll comctl32.dll msvcrt.dll"
required="user32.dll gdi32.dll comctl32.dll"
forbidden=""
while [ $# -ge 2 ]; do
    case "$1" in
        --objdump) objdump=$2; shift 2 ;;
        --arch) arch=$2; shift 2 ;;
        --allow) allowed="$allowed $2"; shift 2 ;;
        --require) required=$2; shift 2 ;;
        --forbid) forbidden="$forbidden $2"; shift 2 ;;
        *) break ;;
    esac
done
case "$arch" in
    i686) format=pei-i386; want_magic=010b; kind=PE32 ;;
    x86_64) format=pei-x86-64; want_magic=020b; kind=PE32+ ;;
    *) echo "$0: unknown --arch '$arch'" >&2; exit 2 ;;
esac
if [ $# -eq 0 ]; then
    echo "usage: $0 [--objdump PATH] [--arch i686|x86_64] [--allow DLL] [--require \"DLL...\"] [--forbid \"FUNCTION...\"] program.exe..." >&2
    exit 2
fi

status=0
fail() {
    echo "$exe: $*" >&2
    bad=1
    status=1
}

for exe in "$@"; do
    bad=0
    if ! headers=$("$objdump" -p "$exe" 2>&1); then
        fail "objdump failed: $headers"
        continue
    fi

    echo "$headers" | grep -q "file format $format\$" ||
        fail "not a $format file ($(echo "$headers" | grep -m1 'file format'))"
    magic=$(echo "$headers" | awk '$1 == "Magic" { print $2; exit }')
    [ "$magic" = "$want_magic" ] || fail "optional header magic is '$magic', not $want_magic ($kind)"
    subsystem=$(echo "$headers" | awk '$1 == "Subsystem" { print $2; exit }')
    [ "$subsystem" = "00000002" ] || fail "subsystem is '$subsystem', not 2 (Windows GUI)"

    imports=$(echo "$headers" | awk '$1 == "DLL" && $2 == "Name:" { print tolower($3) }' | sort -u)
    [ -n "$imports" ] || fail "no imported DLLs found"
    for dll in $imports; do
        case " $allowed " in
            *" $dll "*) ;;
            *) fail "imports $dll, which is not a system DLL it may use" ;;
        esac
    done
    for dll in $required; do
        echo "$imports" | grep -qx "$dll" || fail "does not import $dll"
    done

    # Each imported function is a line "vma hint name" under its DLL's name.
    functions=$(echo "$headers" | awk '
        $1 == "DLL" && $2 == "Name:" { listing = 1; next }
        listing && NF == 0 { listing = 0 }
        listing && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ && NF >= 3 { print $3 }')
    [ -n "$functions" ] || fail "no imported functions found"
    for function in $forbidden; do
        echo "$functions" | grep -qx "$function" &&
            fail "imports $function, which older systems do not have"
    done

    if [ $bad -eq 0 ]; then
        echo "$exe: $kind GUI program, imports $(echo $imports)"
    fi
done
exit $status
