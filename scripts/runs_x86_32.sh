#!/usr/bin/env bash
# Tells whether this machine runs 32-bit x86 Linux programs, as Wine's
# 32-bit side (wine32:i386, which runs 32-bit Windows programs) needs:
# exit 0 when it does, 1 when the kernel refuses them (a 64-bit kernel
# without IA-32 emulation, as on some virtual machines: "Exec format
# error"). The probe needs no package: a 93-byte ELF program for i386 that
# only calls exit(0).
set -u
probe=$(mktemp)
trap 'rm -f "$probe"' EXIT
# The ELF header (52 bytes): 32-bit, little-endian, an executable for
# i386, entry 0x08048054, one program header right after it.
printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00' >"$probe"
printf '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00' >>"$probe"
printf '\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00' >>"$probe"
printf '\x00\x00\x00\x00' >>"$probe"
# The program header (32 bytes): the whole file loaded at 0x08048000,
# readable and executable.
printf '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08' >>"$probe"
printf '\x5d\x00\x00\x00\x5d\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00' >>"$probe"
# The code (9 bytes): mov eax, 1 (exit); xor ebx, ebx (status 0); int 0x80.
printf '\xb8\x01\x00\x00\x00\x31\xdb\xcd\x80' >>"$probe"
chmod +x "$probe"
"$probe" 2>/dev/null && exit 0
exit 1
