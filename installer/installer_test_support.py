#!/usr/bin/python3
"""Helpers of installer_test.sh.

usage: installer_test_support.py entries NAME       < reg query output
       installer_test_support.py product-icon NAME  < reg query output
       installer_test_support.py shortcut FILE.lnk
       installer_test_support.py exe-version FILE.exe
       installer_test_support.py set-version FILE.exe A.B.C.D
       installer_test_support.py same-module UNSIGNED ORIGINAL

entries prints "<DisplayVersion>|<Publisher>|<key>" for each uninstall
entry whose DisplayName is NAME; product-icon prints the ProductIcon of the
installer product NAME; shortcut prints the target, working directory and
icon of a shell link; exe-version prints an executable's numeric file
version; set-version rewrites it in place (both numeric versions and the
FileVersion and ProductVersion texts, "A.B.C+D").
"""
import struct
import sys

FIXED_INFO_SIGNATURE = struct.pack("<II", 0xFEEF04BD, 0x00010000)


def registry_keys(text):
    """{key: {name: value}} from the output of "reg query ... /s"."""
    keys, current = {}, None
    for line in text.splitlines():
        if line.startswith("HKEY_"):
            current = keys.setdefault(line.strip(), {})
        elif current is not None and line.startswith("    "):
            parts = line.strip().split("    ", 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                current[parts[0]] = parts[2] if len(parts) == 3 else ""
    return keys


def entries(name):
    for key, values in sorted(registry_keys(sys.stdin.read()).items()):
        if values.get("DisplayName") == name:
            print("%s|%s|%s" % (values.get("DisplayVersion", ""),
                                values.get("Publisher", ""), key))


def product_icon(name):
    for values in registry_keys(sys.stdin.read()).values():
        if values.get("ProductName") == name and "ProductIcon" in values:
            print(values["ProductIcon"])


def shortcut(path):
    """The target, working directory and icon of a shell link file."""
    with open(path, "rb") as stream:
        data = stream.read()
    flags = struct.unpack_from("<I", data, 0x14)[0]
    offset = 0x4C
    if flags & 0x1:  # HasLinkTargetIDList
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    target = ""
    if flags & 0x2:  # HasLinkInfo: the local base path, ANSI
        size, _, info_flags, _, base = struct.unpack_from("<IIIII", data,
                                                          offset)
        if info_flags & 0x1:
            start = offset + base
            target = data[start:data.index(b"\0", start)].decode("latin-1")
        offset += size
    strings = {}
    unicode = flags & 0x80
    for bit, name in ((0x4, "name"), (0x8, "relative-path"),
                      (0x10, "working-directory"), (0x20, "arguments"),
                      (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, offset)[0]
            offset += 2
            width = 2 if unicode else 1
            raw = data[offset:offset + count * width]
            # Wine counts the terminating NUL in.
            strings[name] = raw.decode("utf-16-le" if unicode else
                                       "latin-1").rstrip("\0")
            offset += count * width
    print("target %s" % target)
    print("working-directory %s" % strings.get("working-directory", ""))
    print("icon %s" % strings.get("icon", ""))


def fixed_info_offset(data, path):
    offset = data.find(FIXED_INFO_SIGNATURE)
    if offset < 0 or data.find(FIXED_INFO_SIGNATURE, offset + 1) >= 0:
        sys.exit("%s: no single version record" % path)
    return offset


def exe_version(path):
    with open(path, "rb") as stream:
        data = stream.read()
    offset = fixed_info_offset(data, path) + 8
    ms, ls = struct.unpack_from("<II", data, offset)
    print("%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF))


def set_version(path, version):
    with open(path, "rb") as stream:
        data = bytearray(stream.read())
    offset = fixed_info_offset(data, path) + 8
    ms, ls = struct.unpack_from("<II", data, offset)
    old = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    new = tuple(int(n) for n in version.split("."))
    ms, ls = (new[0] << 16) | new[1], (new[2] << 16) | new[3]
    struct.pack_into("<IIII", data, offset, ms, ls, ms, ls)
    # The texts keep their length, so the record's layout stays.
    old_text = ("%d.%d.%d+%d\0" % old).encode("utf-16-le")
    new_text = ("%d.%d.%d+%d\0" % new).encode("utf-16-le")
    if len(old_text) != len(new_text) or data.count(old_text) != 2:
        sys.exit("%s: cannot rewrite version texts %s" % (path, old_text))
    data = data.replace(old_text, new_text)
    with open(path, "wb") as stream:
        stream.write(data)


def same_module(unsigned_path, original_path):
    with open(unsigned_path, "rb") as stream:
        unsigned = bytearray(stream.read())
    with open(original_path, "rb") as stream:
        original = bytearray(stream.read())
    padding = unsigned[len(original):]
    if not 0 <= len(padding) < 8 or any(padding):
        sys.exit("%s: %d bytes more than %s" %
                 (unsigned_path, len(unsigned) - len(original), original_path))
    checksum = struct.unpack_from("<I", original, 0x3C)[0] + 0x58
    for data in (unsigned, original):
        data[checksum:checksum + 4] = bytes(4)
    if unsigned[:len(original)] != original:
        sys.exit("%s differs from %s" % (unsigned_path, original_path))


def main():
    command, argument = sys.argv[1], sys.argv[2]
    if command == "entries":
        entries(argument)
    elif command == "product-icon":
        product_icon(argument)
    elif command == "shortcut":
        shortcut(argument)
    elif command == "exe-version":
        exe_version(argument)
    elif command == "set-version":
        set_version(argument, sys.argv[3])
    elif command == "same-module":
        same_module(argument, sys.argv[3])
    else:
        sys.exit("unknown command %s" % command)


if __name__ == "__main__":
    main()
