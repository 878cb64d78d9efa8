#!/usr/bin/env bash
# Checks the Windows Installer package under Wine, in a prefix of its own.
#   installer_test.sh <case>
# Cases, in the order CTest runs them: prefix (makes the fresh prefix and
# starts its wineserver), install, run, upgrade, uninstall, versions, signed,
# cleanup (stops the server, removes the prefix); reproducible and package
# need no prefix.
# Environment: ROOT (source tree), BUNDLE (the bundle folder), MSI (the
# package of the bundle), MAKE_MSI, ICON (the icon the package carries),
# PREFIX (where the fresh prefix goes); DISPLAY for the runs.
set -euo pipefail

case_name=$1
tests_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
support=$tests_dir/installer_test_support.py
export WINEPREFIX="$PREFIX"
# Shortcuts stay in the prefix: no menu entries on the host's desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine_run="$ROOT/scripts/wine-run"
wineserver=/usr/lib/wine/wineserver
installed="$PREFIX/drive_c/Program Files/vellmaris"
work=$(mktemp -d "${TMPDIR:-/tmp}/vellmaris-installer-$case_name.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

wine() { "$wine_run" "$@" </dev/null; }

# msiexec <arguments...>: sets status.
# windows_path <path>: the path as Wine's programs see it, through drive Z:,
# which every prefix maps to /. Computed here rather than by starting
# winepath, one more Wine process whose failure would leave an empty path.
windows_path() {
  printf 'Z:%s' "${1//\//\\}"
}

msiexec() {
  status=0
  wine msiexec "$@" /qn >"$work/msiexec.out" 2>&1 || status=$?
}

shortcuts() {
  find "$PREFIX/drive_c/ProgramData" "$PREFIX/drive_c/users" \
    -path '*/Start Menu/Programs/*' -iname 'vellmaris*.lnk' 2>/dev/null
}

# The uninstall entries of the 64-bit registry named vellmaris, one line
# each: "<display version>|<publisher>|<key>".
entries() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' \
    /s 2>/dev/null | tr -d '\r' | $support entries vellmaris
}

# package <bundle> <output> [make_msi options...]: a package of a bundle.
package() {
  "$MAKE_MSI" --bundle "$1" --icon "$ICON" --output "$2" "${@:3}"
}

# versioned <build>: a copy of the bundle whose executable carries the
# bundle's major.minor.patch and the given build, in $work/<build>, and its
# package $work/<build>.msi.
versioned() {
  local version
  version=$($support exe-version "$BUNDLE/vellmaris.exe")
  cp -r "$BUNDLE" "$work/$1"
  $support set-version "$work/$1/vellmaris.exe" "${version%.*}.$1"
  package "$work/$1" "$work/$1.msi"
}

# make_signer: a throwaway certificate authority and a code-signing
# certificate it issued, in $work/signer: ca.pem, signer.pfx (PKCS#12, with
# the password in $password) and the private keys.
make_signer() {
  local dir=$work/signer
  mkdir -m 700 "$dir"
  password=$(openssl rand -hex 16)
  for name in ca signer; do
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -quiet \
      -out "$dir/$name.key"
  done
  openssl req -x509 -key "$dir/ca.key" -days 2 -subj "/CN=vellmaris test root" \
    -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign -out "$dir/ca.pem"
  openssl req -new -key "$dir/signer.key" -subj "/CN=vellmaris test signer" \
    -out "$dir/signer.csr"
  printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature \
    extendedKeyUsage=codeSigning >"$dir/signer.ext"
  openssl x509 -req -in "$dir/signer.csr" -CA "$dir/ca.pem" \
    -CAkey "$dir/ca.key" -CAcreateserial -days 2 -extfile "$dir/signer.ext" \
    -out "$dir/signer.pem" >"$dir/x509.out" 2>&1 ||
    fail "issuing the certificate: $(cat "$dir/x509.out")"
  printf '%s' "$password" |
    openssl pkcs12 -export -inkey "$dir/signer.key" -in "$dir/signer.pem" \
      -certfile "$dir/ca.pem" -passout stdin -out "$dir/signer.pfx"
}

# signed_package <bundle> <output>: the bundle's package, signed by the
# test's signer.
signed_package() {
  printf '%s\n' "$password" |
    VELLMARIS_SIGN_PFX=$work/signer/signer.pfx package "$1" "$2" --sign
}

# verify <file>: the file's signature checks against the test's authority.
verify() {
  osslsigncode verify -CAfile "$work/signer/ca.pem" -in "$1" \
    >"$work/verify.out" 2>&1
}

heartbeats() {
  ls -d "$PREFIX"/drive_c/users/*/AppData/Local/firebase-heartbeat 2>/dev/null |
    grep -v /Public/ | head -n 1
}

# transcript <folder> <name> <program>: runs the demo to its end from the
# folder; standard output, Windows line ends folded, goes to $work/<name>.out.
transcript() {
  (cd "$1" && timeout 120 "$wine_run" "$3" --exit-when-done </dev/null \
    >"$work/$2.raw" 2>"$work/$2.err") ||
    fail "$2 from $1: $(cat "$work/$2.err")"
  tr -d '\r' <"$work/$2.raw" >"$work/$2.out"
}

# expect_installed <bundle> <version a.b.c.d>: the installed folder holds
# exactly the bundle's files with the same bytes; one entry shows the
# version, the same as the installed executable's, and the publisher.
expect_installed() {
  [ -d "$installed" ] || fail "nothing under $installed"
  diff -r "$1" "$installed" >"$work/diff" ||
    fail "installed files differ from $1: $(cat "$work/diff")"
  local found
  found=$(entries)
  [ "$(wc -l <<<"$found")" -eq 1 ] && [ -n "$found" ] ||
    fail "wanted one product entry: ${found:-none}"
  [ "${found%|*}" = "$2|The vellmaris developers" ] ||
    fail "entry shows version and publisher: $found"
  [ "$($support exe-version "$installed/vellmaris.exe")" = "$2" ] ||
    fail "the installed executable's version record is not $2"
}

case "$case_name" in
  prefix)
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$PREFIX"
    mkdir -p "$PREFIX"
    wine wineboot --init >/dev/null 2>&1 || true
    "$wineserver" -w
    # As in the project's prefix: Wine manages the windows itself, so that
    # closing one waits for no window manager.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N \
      /f >/dev/null 2>&1
    "$wineserver" -w
    # Persistent while the steps run; it ends by itself should the cleanup
    # step not come.
    "$wineserver" -p60 </dev/null >/dev/null 2>&1
    wine wineboot >/dev/null 2>&1 || true
    [ -f "$PREFIX/system.reg" ] || fail "no prefix at $PREFIX"
    ;;

  install)
    [ ! -e "$installed" ] || fail "the prefix is not fresh"
    msiexec /i "$(windows_path "$MSI")"
    [ "$status" -eq 0 ] || fail "msiexec /i: $status $(cat "$work/msiexec.out")"
    expect_installed "$BUNDLE" "$($support exe-version "$BUNDLE/vellmaris.exe")"
    link=$(shortcuts)
    [ "$(wc -l <<<"$link")" -eq 1 ] && [ -n "$link" ] ||
      fail "wanted one Start-menu shortcut: ${link:-none}"
    $support shortcut "$link" >"$work/shortcut"
    {
      echo 'target C:\Program Files\vellmaris\vellmaris.exe'
      echo 'working-directory C:\Program Files\vellmaris\'
    } >"$work/expected"
    grep -v '^icon ' "$work/shortcut" | diff -u "$work/expected" - ||
      fail "shortcut"
    # The shortcut's icon and the entry's icon are the application's icon.
    icon=$(sed -n 's/^icon //p' "$work/shortcut")
    [ -n "$icon" ] || fail "the shortcut has no icon"
    cmp "$ICON" "$(wine winepath -u "$icon" 2>/dev/null)" ||
      fail "shortcut icon $icon"
    product_icon=$(wine reg query 'HKLM\Software\Classes\Installer\Products' \
      /s 2>/dev/null | tr -d '\r' | $support product-icon vellmaris)
    [ -n "$product_icon" ] || fail "the entry has no icon"
    cmp "$ICON" "$(wine winepath -u "$product_icon" 2>/dev/null)" ||
      fail "entry icon $product_icon"
    ;;

  run)
    # The installed program gives the bundle's transcript, started from the
    # shortcut's working directory (no configuration file there: the demo's
    # app is refused) and from a folder that holds the demo's configuration
    # file. Its heartbeat goes to the user's local application data and it
    # writes nothing beside itself.
    mkdir "$work/elsewhere"
    cp "$ROOT/shell/demo/google-services-desktop.json" "$work/elsewhere/"
    find "$installed" | sort >"$work/files.before"
    for from in own elsewhere; do
      if [ "$from" = own ]; then
        bundle_cwd=$BUNDLE installed_cwd=$installed
      else
        bundle_cwd=$work/elsewhere installed_cwd=$work/elsewhere
      fi
      transcript "$bundle_cwd" bundle "$BUNDLE/vellmaris.exe"
      grep -q '^window ' "$work/bundle.out" || fail "the bundle showed no window"
      rm -rf "$(heartbeats)"
      transcript "$installed_cwd" installed \
        'C:\Program Files\vellmaris\vellmaris.exe'
      diff -u "$work/bundle.out" "$work/installed.out" ||
        fail "transcripts differ, started from $from folder"
    done
    # Only the run with the configuration file creates an app.
    ls "$(heartbeats)"/heartbeats-* >/dev/null 2>&1 ||
      fail "no heartbeat file in the local application data"
    grep -q 'FirebaseCoreHostApi.initializeApp 0C01' "$work/installed.out" ||
      fail "the demo's app was not created: $(cat "$work/installed.out")"
    find "$installed" | sort | diff -u "$work/files.before" - ||
      fail "the program wrote into its installation folder"
    ;;

  upgrade)
    # A newer build that differs from the installed one only in its build
    # number (Windows Installer itself compares major.minor.patch alone),
    # with one file changed, one gone, and new: a file, a file with a long
    # name and an empty folder.
    old_version=$($support exe-version "$BUNDLE/vellmaris.exe")
    cp -r "$BUNDLE" "$work/newer"
    $support set-version "$work/newer/vellmaris.exe" "${old_version%.*}.$((${old_version##*.} + 1))"
    new_version=$($support exe-version "$work/newer/vellmaris.exe")
    echo "newer data" >"$work/newer/data/icudtl.dat"
    echo "added" >"$work/newer/data/flutter_assets/ADDED.txt"
    echo "long" >"$work/newer/data/$(printf 'long%.0s' {1..50}).txt"
    mkdir "$work/newer/data/empty"
    rm "$work/newer/data/flutter_assets/NOTICE.txt"
    "$MAKE_MSI" --bundle "$work/newer" --icon "$ICON" \
      --output "$work/newer.msi"
    msiexec /i "$(windows_path "$work/newer.msi")"
    [ "$status" -eq 0 ] || fail "msiexec /i newer: $status $(cat "$work/msiexec.out")"
    expect_installed "$work/newer" "$new_version"
    [ "$(shortcuts | wc -l)" -eq 1 ] || fail "shortcuts: $(shortcuts)"

    # An older major.minor.patch is refused and changes nothing.
    cp -r "$BUNDLE" "$work/older"
    $support set-version "$work/older/vellmaris.exe" 0.9.0.1
    "$MAKE_MSI" --bundle "$work/older" --icon "$ICON" --output "$work/older.msi"
    msiexec /i "$(windows_path "$work/older.msi")"
    [ "$status" -ne 0 ] || fail "an older package replaced a newer one"
    expect_installed "$work/newer" "$new_version"
    ;;

  uninstall)
    # As Apps & features does it: by the entry's product code.
    product=$(entries)
    [ -n "$product" ] || fail "nothing installed"
    heartbeat_files=$(ls "$(heartbeats)")
    [ -n "$heartbeat_files" ] || fail "no heartbeat files before uninstalling"
    msiexec /x "${product##*\\}"
    [ "$status" -eq 0 ] || fail "msiexec /x: $status $(cat "$work/msiexec.out")"
    [ ! -e "$installed" ] || fail "left behind: $(find "$installed")"
    [ -z "$(shortcuts)" ] || fail "shortcut left: $(shortcuts)"
    [ -z "$(entries)" ] || fail "entry left: $(entries)"
    [ "$(ls "$(heartbeats)")" = "$heartbeat_files" ] ||
      fail "the user's heartbeat files changed"
    ;;

  versions)
    # Builds 2 and 3 of one major.minor.patch: a higher build replaces a
    # lower one, a lower build is refused (for that reason, changing
    # nothing), and the same package again repairs a lost and a changed file.
    versioned 2
    versioned 3
    release=$($support exe-version "$BUNDLE/vellmaris.exe")
    release=${release%.*}
    install_build() {
      msiexec /i "$(windows_path "$work/$1.msi")"
    }
    # seen <case>: the case, msiexec's status and what is installed after it.
    seen() {
      local found
      found=$(entries)
      echo "$1: status $status, installed ${found%%|*}"
    }
    install_build 2
    seen "$release.2 into an empty prefix"
    [ "$status" -eq 0 ] || fail "build 2: $status $(cat "$work/msiexec.out")"
    expect_installed "$work/2" "$release.2"
    install_build 3
    seen "$release.3 over $release.2"
    [ "$status" -eq 0 ] || fail "build 3 over 2: $status"
    expect_installed "$work/3" "$release.3"
    # Wine's msiexec writes no log: its trace shows which condition failed.
    WINEDEBUG=+msi install_build 2
    seen "$release.2 over $release.3"
    [ "$status" -ne 0 ] || fail "build 2 replaced build 3"
    grep -q 'MSI_EvaluateConditionW 0 <- L"Installed OR NOT (INSTALLEDRELEASE' \
      "$work/msiexec.out" || fail "build 2 refused for another reason"
    expect_installed "$work/3" "$release.3"
    rm "$installed/data/icudtl.dat"
    printf 'x' >>"$installed/flutter_windows.dll"
    install_build 3
    seen "$release.3 over itself, one file lost and one changed"
    [ "$status" -eq 0 ] || fail "build 3 over itself: $status"
    expect_installed "$work/3" "$release.3"
    product=$(entries)
    msiexec /x "${product##*\\}"
    [ "$status" -eq 0 ] || fail "msiexec /x: $status $(cat "$work/msiexec.out")"
    [ ! -e "$installed" ] || fail "left behind: $(find "$installed")"
    ! wine reg query 'HKLM\Software\vellmaris' /v Build >/dev/null 2>&1 ||
      fail "the installed build stayed in the registry"
    ;;

  signed)
    # Signed by a throwaway signer, every module of the installed tree and
    # the package verify against its authority and a module changed by one
    # byte does not; the bundle itself stays unsigned; nothing of the keys
    # or the password shows in any output.
    signed_case() {
      find "$BUNDLE" -type f -print0 | sort -z | xargs -0 sha256sum \
        >"$work/bundle.before"
      signed_package "$BUNDLE" "$work/signed.msi" || fail "signing failed"
      verify "$work/signed.msi" || fail "package: $(cat "$work/verify.out")"
      cat "$work/verify.out"
      echo "verified: the package"
      msiexec /i "$(windows_path "$work/signed.msi")"
      cat "$work/msiexec.out"
      [ "$status" -eq 0 ] || fail "msiexec /i: $status"
      modules() {
        (cd "$1" && find . -type f \( -iname '*.exe' -o -iname '*.dll' \) |
          sort)
      }
      [ "$(modules "$installed")" = "$(modules "$BUNDLE")" ] ||
        fail "installed modules: $(modules "$installed")"
      [ "$(modules "$installed" | wc -l)" -eq 18 ] ||
        fail "wanted vellmaris.exe, its crash handler, the engine, 15 plugins"
      while read -r module; do
        verify "$installed/$module" ||
          fail "$module: $(cat "$work/verify.out")"
        echo "verified: ${module#./}"
      done < <(modules "$installed")
      cp "$installed/vellmaris.exe" "$work/changed.exe"
      printf '\x5a' | dd of="$work/changed.exe" bs=1 seek=4096 conv=notrunc \
        2>/dev/null
      ! cmp -s "$installed/vellmaris.exe" "$work/changed.exe" ||
        fail "the byte changed nothing"
      ! verify "$work/changed.exe" ||
        fail "a module changed after signing verified"
      find "$BUNDLE" -type f -print0 | sort -z | xargs -0 sha256sum |
        diff -u "$work/bundle.before" - || fail "signing changed the bundle"
      product=$(entries)
      msiexec /x "${product##*\\}"
      [ "$status" -eq 0 ] || fail "msiexec /x: $status"
    }
    make_signer >"$work/run.log" 2>&1
    set +e
    (set -e && signed_case) >>"$work/run.log" 2>&1
    outcome=$?
    set -e
    # Key material: each full line of the keys' and the PKCS#12 file's base64.
    for secret in "$work/signer/ca.key" "$work/signer/signer.key"; do
      grep -v -- '-----' "$secret"
    done >"$work/secrets"
    base64 -w 64 "$work/signer/signer.pfx" >>"$work/secrets"
    echo "$password" >>"$work/secrets"
    if grep -F -f <(awk 'length >= 32' "$work/secrets") "$work/run.log" \
        >/dev/null; then
      fail "key material or the password appeared in the output"
    fi
    cat "$work/run.log"
    [ "$outcome" -eq 0 ] || exit "$outcome"
    ;;

  cleanup)
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    rm -rf "$PREFIX"
    ;;

  reproducible)
    # A second package of the same bundle (copied, so its files' times
    # differ) has the same file table, payload and bytes; a changed file
    # gives another package code.
    cp -r "$BUNDLE" "$work/copy"
    touch "$work/copy/vellmaris.exe"
    "$MAKE_MSI" --bundle "$work/copy" --icon "$ICON" --output "$work/again.msi"
    for package in "$MSI" "$work/again.msi"; do
      name=$(basename "$package")
      msiinfo export "$package" File >"$work/$name.File"
      msiinfo extract "$package" vellmaris.cab >"$work/$name.cab"
      msiinfo suminfo "$package" |
        sed -n 's/^Revision number (UUID): //p' >"$work/$name.code"
    done
    first=$(basename "$MSI")
    diff -u "$work/$first.File" "$work/again.msi.File" || fail "file tables"
    cmp "$work/$first.cab" "$work/again.msi.cab" || fail "payloads"
    cmp "$MSI" "$work/again.msi" || fail "packages"
    echo "changed" >>"$work/copy/data/icudtl.dat"
    "$MAKE_MSI" --bundle "$work/copy" --icon "$ICON" --output "$work/changed.msi"
    # The package never claims a version its executable does not carry.
    ! "$MAKE_MSI" --bundle "$work/copy" --icon "$ICON" --version 9.9.9+9 \
      --output "$work/refused.msi" 2>/dev/null || fail "a wrong version passed"
    code=$(msiinfo suminfo "$work/changed.msi" |
      sed -n 's/^Revision number (UUID): //p')
    [ -n "$code" ] && [ "$code" != "$(cat "$work/$first.code")" ] ||
      fail "a changed bundle kept package code $code"

    # Two signings of the bundle by one signer, a second apart (their
    # signing times differ), differ only in their signature blocks: the
    # same tables (but the digests of unversioned files, which cover their
    # signatures) and summary, and with the signatures removed the same
    # files, the bundle's own.
    make_signer
    signed_package "$BUNDLE" "$work/signed-1.msi"
    sleep 1
    signed_package "$BUNDLE" "$work/signed-2.msi"
    ! cmp -s "$work/signed-1.msi" "$work/signed-2.msi" ||
      fail "two signatures a second apart are the same"
    for n in 1 2; do
      mkdir "$work/tables-$n"
      # msidump writes binary fields (the icon) into the working directory.
      (cd "$work/tables-$n" && msidump -t -d . "$work/signed-$n.msi") \
        >/dev/null
      msiinfo suminfo "$work/signed-$n.msi" >"$work/tables-$n/summary"
      msiextract -C "$work/files-$n" "$work/signed-$n.msi" >/dev/null
      while IFS= read -r -d '' module; do
        osslsigncode remove-signature -in "$module" -out "$module.unsigned" \
          >/dev/null || fail "$module carries no signature"
        $support same-module "$module.unsigned" \
          "$BUNDLE/${module#"$work/files-$n/vellmaris/"}"
        mv "$module.unsigned" "$module"
      done < <(find "$work/files-$n" -type f \
        \( -iname '*.exe' -o -iname '*.dll' \) -print0)
    done
    diff -r -x MsiFileHash.idt "$work/tables-1" "$work/tables-2" ||
      fail "tables or summary"
    diff -r "$work/files-1" "$work/files-2" || fail "files, unsigned"
    ;;

  package)
    # scripts/package with a throwaway signer, every program it starts
    # traced: the signed package verifies (so the password reached the
    # signer), and no program but scripts/package itself had the password
    # in its environment or on its command line.
    make_signer >/dev/null
    VELLMARIS_SIGN_PFX=$work/signer/signer.pfx \
      VELLMARIS_SIGN_PASSWORD=$password \
      strace -f -qq -v -s 4096 -e trace=execve -e signal=none \
      -o "$work/started" "$ROOT/scripts/package" </dev/null \
      >"$work/package.out" 2>&1 ||
      fail "scripts/package: $(tail -n 20 "$work/package.out")"
    signed=$(sed -n 's/^package: \(.*\.msi\)$/\1/p' "$work/package.out")
    verify "$signed" || fail "package: $(cat "$work/verify.out")"
    # strace writes "<pid> execve(<path>, [<arguments>], [<environment>]"
    # (the process id padded with spaces).
    first=$(awk '{ print $1; exit }' "$work/started")
    for program in scripts/bootstrap /cmake /ninja make_msi.py osslsigncode; do
      grep -E -q "^[0-9]+ +execve\(\"[^\"]*$program\"" "$work/started" ||
        fail "the trace shows no start of $program"
    done
    seen=$(awk -v first="$first" '$1 != first' "$work/started" |
      { grep -F -- "$password" || true; } |
      sed 's/^\([0-9]*\) *execve("\([^"]*\)".*/\1 \2/')
    [ -z "$seen" ] || fail "programs scripts/package started saw the password: $seen"
    ;;

  *)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
