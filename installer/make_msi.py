#!/usr/bin/python3
"""Builds the vellmaris Windows Installer package from the bundle folder.

usage: make_msi.py --bundle DIR --icon FILE --output FILE [--version TEXT]
                   [--sign]

The package installs every file of the bundle, per machine, into
Program Files\\vellmaris, adds a Start-menu shortcut to vellmaris.exe and an
Apps & features entry, both with the application's icon. It replaces an
installed vellmaris of a lower version, refuses to replace one of a higher
version (the build number included) and repairs one of its own version.

The version is the one in vellmaris.exe's version record (major.minor.patch
and build); --version names the text form the caller expects ("1.0.0+1") and
the package is refused when the executable says otherwise.

The same bundle, icon and version give the same package, byte for byte:
files go into the cabinet in a fixed order with the time stamp
SOURCE_DATE_EPOCH (a fixed date when unset), every identifier is derived
from the inputs, and the summary information's dates are that same time.
The package code follows the whole content (Windows Installer takes two
packages with one package code to be the same package) and so does the
product code: any other package, of any version, is another product, which
a major upgrade replaces, so that one of the same version is never refused
as "another version of this product".

With --sign, every module of the bundle (.exe, .dll) is signed in the
staging copy before it goes into the package, and then the package itself:
Authenticode, SHA-256, with the PKCS#12 file named by VELLMARIS_SIGN_PFX and
its password read from standard input, one line (handed on to osslsigncode
through a pipe, never in an environment or on a command line), and an
RFC 3161 time stamp from VELLMARIS_SIGN_TIMESTAMP_URL when that is set. The
bundle folder itself is never changed. The package and product codes of a signed package follow the
unsigned content and the signer's certificates, so that two signings of one
bundle by one signer differ only in their signature blocks.

Needs wixl, Debian's Libmsi bindings for its own Python (python3-gi,
gir1.2-libmsi-1.0) and x86_64-w64-mingw32-windres; osslsigncode and openssl
to sign.
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import uuid
from xml.sax.saxutils import escape, quoteattr

PRODUCT_NAME = "vellmaris"
PUBLISHER = "The vellmaris developers"
EXECUTABLE = "vellmaris.exe"
# Fixed for the product's whole life: it is how a newer package finds the
# installed one.
UPGRADE_CODE = uuid.UUID("6f3b0e52-8d1a-4c57-9a6e-2b7c41d9e803")
# Written by the installed product: its release (major.minor.patch) and
# build, which a package compares with its own.
REGISTRY_KEY = "Software\\vellmaris"
# 2024-01-01T00:00:00Z: the files' time stamp when SOURCE_DATE_EPOCH is unset.
DEFAULT_EPOCH = 1704067200


def fail(message):
    sys.stderr.write("make_msi: %s\n" % message)
    sys.exit(1)


def read_version(executable):
    """Returns ((major, minor, patch, build), text) from the version record."""
    try:
        rc = subprocess.run(
            ["x86_64-w64-mingw32-windres", "-J", "coff", "-O", "rc", "-i",
             executable],
            check=True, capture_output=True, text=True,
            errors="replace").stdout
    except (OSError, subprocess.CalledProcessError) as error:
        fail("cannot read the resources of %s: %s" % (executable, error))
    numbers = re.search(r"^\s*FILEVERSION\s+(\d+),\s*(\d+),\s*(\d+),\s*(\d+)",
                        rc, re.M)
    text = re.search(r'VALUE "FileVersion", "([^"]*)"', rc)
    if not numbers or not text:
        fail("%s has no version record" % executable)
    return tuple(int(n) for n in numbers.groups()), text.group(1)


def bundle_files(bundle):
    """Relative paths (with '/') of every file, and every empty folder."""
    files, empty = [], []
    for folder, dirs, names in os.walk(bundle):
        dirs.sort()
        relative = os.path.relpath(folder, bundle)
        relative = "" if relative == "." else relative.replace(os.sep, "/")
        if not dirs and not names and relative:
            empty.append(relative)
        for name in sorted(names):
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                fail("%s is not a regular file" % path)
            files.append(relative + "/" + name if relative else name)
    # Windows folds case: two such names would be one installed file.
    folded = [name.lower() for name in files + empty]
    if len(set(folded)) != len(folded):
        fail("%s holds names that differ only in case" % bundle)
    return sorted(files), sorted(empty)


def sha256_file(path):
    digest = hashlib.sha256()
    with open(path, "rb") as stream:
        for block in iter(lambda: stream.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def key(kind, relative):
    """A table key for a path: short, valid for any file name, stable."""
    return "%s%s" % (kind, hashlib.sha256(relative.encode()).hexdigest()[:24])


def guid(name):
    return "{%s}" % str(uuid.uuid5(UPGRADE_CODE, name)).upper()


def upgrade_code():
    return "{%s}" % str(UPGRADE_CODE).upper()


def wxs(version, text, product_code, files, empty, source, icon):
    """The WiX source: every id and GUID is a function of the inputs."""
    release, build = version.rsplit(".", 1)
    lines = []
    add = lines.append
    add('<?xml version="1.0" encoding="utf-8"?>')
    add('<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">')
    upgrade = upgrade_code()
    add('<Product Id=%s Name=%s Language="1033" Version=%s Manufacturer=%s '
        'UpgradeCode=%s>' % (quoteattr(product_code),
                             quoteattr(PRODUCT_NAME), quoteattr(version),
                             quoteattr(PUBLISHER),
                             quoteattr(upgrade)))
    add('<Package InstallerVersion="500" Compressed="yes" '
        'InstallScope="perMachine" Manufacturer=%s Description=%s/>' %
        (quoteattr(PUBLISHER), quoteattr("%s %s" % (PRODUCT_NAME, text))))
    # Windows Installer compares only major.minor.patch: every installed
    # package up to this major.minor.patch, whatever its build, is found and
    # replaced (this product code itself is never a related product); a
    # higher build of the same major.minor.patch is refused below, by the
    # release and build the installed product wrote into the registry.
    add('<Upgrade Id="%s">' % upgrade)
    add('<UpgradeVersion Minimum="0.0.0" IncludeMinimum="yes" Maximum="%s" '
        'IncludeMaximum="yes" Property="OLDERVERSIONFOUND"/>' % version)
    add('<UpgradeVersion Minimum="%s" IncludeMinimum="no" OnlyDetect="yes" '
        'Property="NEWERVERSIONFOUND"/>' % version)
    add('</Upgrade>')
    for value in ("Release", "Build"):
        add('<Property Id="INSTALLED%s">' % value.upper())
        add('<RegistrySearch Id="Installed%s" Root="HKLM" Key=%s Name="%s" '
            'Type="raw" Win64="yes"/>' % (value, quoteattr(REGISTRY_KEY),
                                           value))
        add('</Property>')
    add('<Condition Message="A newer version of vellmaris is already '
        'installed.">NOT NEWERVERSIONFOUND</Condition>')
    add('<Condition Message="A newer build of vellmaris is already '
        'installed.">%s</Condition>' %
        escape('Installed OR NOT (INSTALLEDRELEASE = "%s" AND '
               'INSTALLEDBUILD > %s)' % (release, build)))
    # Installing this very package again (Windows Installer's maintenance
    # mode, which alone would change nothing) reinstalls every feature with
    # every file, registry value and shortcut ("amus"): a repair.
    add('<CustomAction Id="RepairAll" Property="REINSTALL" Value="ALL"/>')
    add('<CustomAction Id="RepairMode" Property="REINSTALLMODE" '
        'Value="amus"/>')
    add('<InstallExecuteSequence>')
    # Between ValidateProductID and CostInitialize (wixl places After=
    # custom actions at the end).
    add('<Custom Action="RepairMode" Sequence="710">'
        'Installed AND NOT REMOVE AND NOT REINSTALL</Custom>')
    add('<Custom Action="RepairAll" Sequence="711">'
        'Installed AND NOT REMOVE AND NOT REINSTALL</Custom>')
    add('<RemoveExistingProducts After="InstallValidate"/>')
    add('</InstallExecuteSequence>')
    add('<Media Id="1" Cabinet="vellmaris.cab" EmbedCab="yes"/>')
    add('<Icon Id="vellmaris.ico" SourceFile=%s/>' % quoteattr(icon))
    add('<Property Id="ARPPRODUCTICON" Value="vellmaris.ico"/>')
    add('<Directory Id="TARGETDIR" Name="SourceDir">')
    add('<Directory Id="ProgramMenuFolder"/>')
    add('<Directory Id="ProgramFiles64Folder">')
    add('<Directory Id="INSTALLDIR" Name="vellmaris">')

    components = []

    def emit(folder):
        prefix = folder + "/" if folder else ""
        here = [f for f in files if os.path.dirname(f) == folder]
        for relative in here:
            component = key("c", relative)
            components.append(component)
            name = os.path.basename(relative)
            add('<Component Id="%s" Guid="%s" Win64="yes">' %
                (component, guid("file " + relative.lower())))
            add('<File Id="%s" Name=%s Source=%s KeyPath="yes"/>' %
                (key("f", relative), quoteattr(name),
                 quoteattr(source + "/" + relative)))
            if relative == EXECUTABLE:
                for value, data in zip(("Release", "Build"),
                                       version.rsplit(".", 1)):
                    add('<RegistryValue Root="HKLM" Key=%s Name="%s" '
                        'Type="string" Value="%s"/>' %
                        (quoteattr(REGISTRY_KEY), value, data))
                add('<Shortcut Id="StartMenuShortcut" Name="vellmaris" '
                    'Directory="ProgramMenuFolder" Target="[INSTALLDIR]%s" '
                    'WorkingDirectory="INSTALLDIR" Icon="vellmaris.ico" '
                    'Description="vellmaris"/>' % EXECUTABLE)
            add('</Component>')
        # Every folder goes on uninstall once empty (Wine's uninstall keeps
        # a created folder's parents otherwise); an empty one is created.
        component = key("c", prefix)
        components.append(component)
        add('<Component Id="%s" Guid="%s" Win64="yes">' %
            (component, guid("folder " + folder.lower())))
        if folder in empty:
            add('<CreateFolder/>')
        add('<RemoveFolder Id="%s" On="uninstall"/>' % key("r", prefix))
        add('</Component>')
        subfolders = sorted({
            f[len(prefix):].split("/")[0]
            for f in files + empty
            if f.startswith(prefix) and "/" in f[len(prefix):]
        } | {
            e[len(prefix):]
            for e in empty
            if e.startswith(prefix) and "/" not in e[len(prefix):]
        })
        for sub in subfolders:
            add('<Directory Id="%s" Name=%s>' %
                (key("d", prefix + sub), quoteattr(sub)))
            emit(prefix + sub)
            add('</Directory>')

    emit("")
    add('</Directory>')
    add('</Directory>')
    add('</Directory>')
    add('<Feature Id="Complete" Level="1">')
    for component in components:
        add('<ComponentRef Id="%s"/>' % component)
    add('</Feature>')
    add('</Product>')
    add('</Wix>')
    return "\n".join(lines) + "\n"


def finish(path, version, epoch, package_code):
    """Sets what wixl does not: the summary information's dates and package
    code (it takes the clock and a random one), the inclusive upper bound of
    the older-version range (wixl 0.101 drops IncludeMaximum), and the
    installed release and build as secure properties (wixl knows no
    Secure), so that a managed installation passes them on too."""
    import gi

    gi.require_version("Libmsi", "1.0")
    from gi.repository import Libmsi

    database = Libmsi.Database.new(path, Libmsi.DbFlags.TRANSACT, None)
    # Attributes is part of the Upgrade table's key: the row is replaced.
    for sql in (
            "DELETE FROM `Upgrade` WHERE `ActionProperty` = "
            "'OLDERVERSIONFOUND'",
            "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMin`, `VersionMax`, "
            "`Attributes`, `ActionProperty`) VALUES ('%s', '0.0.0', '%s', 768, "
            "'OLDERVERSIONFOUND')" % (upgrade_code(), version),
            "UPDATE `Property` SET `Value` = "
            "'OLDERVERSIONFOUND;NEWERVERSIONFOUND;INSTALLEDRELEASE;"
            "INSTALLEDBUILD' WHERE `Property` = 'SecureCustomProperties'"):
        query = Libmsi.Query.new(database, sql)
        query.execute(None)
        query.close()
    summary = Libmsi.SummaryInfo.new(database, 8)
    # FILETIME: 100 ns units since 1601-01-01.
    filetime = (epoch + 11644473600) * 10000000
    summary.set_filetime(Libmsi.Property.CREATED_TM, filetime)
    summary.set_filetime(Libmsi.Property.LASTSAVED_TM, filetime)
    summary.set_string(Libmsi.Property.UUID, package_code)
    summary.persist()
    database.commit()


class Signer:
    """Signs files with osslsigncode, from the environment's PKCS#12 file."""

    def __init__(self):
        self.pfx = os.environ.get("VELLMARIS_SIGN_PFX", "")
        if not self.pfx:
            fail("--sign needs VELLMARIS_SIGN_PFX, the signer's PKCS#12 file")
        if not os.path.isfile(self.pfx):
            fail("VELLMARIS_SIGN_PFX names no file: %s" % self.pfx)
        # Read once, before anything runs: only osslsigncode's standard
        # input gets it, not an environment or a command line.
        self.password = sys.stdin.buffer.readline().rstrip(b"\r\n")
        self.timestamp = os.environ.get("VELLMARIS_SIGN_TIMESTAMP_URL", "")

    def sign(self, path):
        """Signs path in place (through a copy beside it)."""
        signed = path + ".signed"
        command = ["osslsigncode", "sign", "-pkcs12", self.pfx,
                   "-readpass", "/dev/stdin", "-h", "sha256",
                   "-n", PRODUCT_NAME]
        if self.timestamp:
            command += ["-ts", self.timestamp]
        command += ["-in", path, "-out", signed]
        try:
            result = subprocess.run(command, input=self.password,
                                    capture_output=True)
        except OSError as error:
            fail("cannot run osslsigncode: %s" % error)
        if result.returncode != 0:
            if os.path.exists(signed):
                os.remove(signed)
            fail("cannot sign %s: %s" % (os.path.basename(path), " ".join(
                result.stderr.decode(errors="replace").split())))
        os.replace(signed, path)

    @staticmethod
    def certificates(path):
        """The certificates in a signed file's signature, as PEM text."""
        signature = path + ".p7"
        try:
            subprocess.run(["osslsigncode", "extract-signature", "-pem",
                            "-in", path, "-out", signature],
                           check=True, capture_output=True)
            return subprocess.run(
                ["openssl", "pkcs7", "-print_certs", "-in", signature],
                check=True, capture_output=True).stdout
        except (OSError, subprocess.CalledProcessError) as error:
            fail("cannot read the signature of %s: %s" % (path, error))
        finally:
            if os.path.exists(signature):
                os.remove(signature)


def is_module(relative):
    return relative.lower().endswith((".exe", ".dll"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--icon", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--version")
    parser.add_argument("--sign", action="store_true")
    args = parser.parse_args()
    signer = Signer() if args.sign else None

    executable = os.path.join(args.bundle, EXECUTABLE)
    numbers, text = read_version(executable)
    if args.version is not None and text != args.version:
        fail("%s says version %s, not %s" % (executable, text, args.version))
    if numbers[0] > 255 or numbers[1] > 255 or numbers[2] > 65535:
        fail("version %s does not fit Windows Installer's a.b.c limits" % text)
    version = "%d.%d.%d.%d" % numbers
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", DEFAULT_EPOCH))

    files, empty = bundle_files(args.bundle)
    content = hashlib.sha256()
    content.update(("%s\n%s\n" % (version, sha256_file(args.icon))).encode())
    for relative in files:
        content.update(("%s %s\n" % (
            relative, sha256_file(os.path.join(args.bundle, relative)))).encode())
    for relative in empty:
        content.update(("%s/\n" % relative).encode())
    with open(__file__, "rb") as source:
        content.update(source.read())

    with tempfile.TemporaryDirectory(prefix="vellmaris-msi.") as work:
        # A copy whose time stamps are the fixed epoch: the cabinet records
        # each file's modification time. Modules are signed in this copy.
        staged = os.path.join(work, "bundle")
        for relative in files:
            target = os.path.join(staged, relative)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(os.path.join(args.bundle, relative), target)
            if signer and is_module(relative):
                signer.sign(target)
            os.utime(target, (epoch, epoch))
        if signer:
            content.update(
                Signer.certificates(os.path.join(staged, EXECUTABLE)))
        package_code = "{%s}" % str(uuid.UUID(bytes=content.digest()[:16],
                                              version=4)).upper()
        icon = os.path.join(work, "vellmaris.ico")
        shutil.copyfile(args.icon, icon)
        os.utime(icon, (epoch, epoch))
        source = os.path.join(work, "vellmaris.wxs")
        with open(source, "w", encoding="utf-8") as stream:
            stream.write(
                wxs(version, text, guid("product " + package_code), files,
                    empty, "bundle", "vellmaris.ico"))
        partial = args.output + ".partial"
        try:
            if subprocess.run(["wixl", "-a", "x64", "-o",
                               os.path.abspath(partial), "vellmaris.wxs"],
                              cwd=work).returncode != 0:
                fail("wixl failed")
            finish(partial, version, epoch, package_code)
            if signer:
                signer.sign(partial)
            os.replace(partial, args.output)
        finally:
            if os.path.exists(partial):
                os.remove(partial)


if __name__ == "__main__":
    main()
