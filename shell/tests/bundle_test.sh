#!/usr/bin/env bash
# End-to-end checks of the Windows bundle under Wine (and an X server, which
# the caller provides through DISPLAY).
#   bundle_test.sh <case>
# Environment: ROOT (source tree), BUNDLE (the bundle folder), LAUNCHER
# (launcher.exe), FLATC, HEARTBEAT_SCHEMA.
set -euo pipefail

case_name=$1
tests_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
wine_run="$ROOT/scripts/wine-run"
export WINEPREFIX="${WINEPREFIX:-$ROOT/build/wineprefix}"
work=$(mktemp -d "${TMPDIR:-/tmp}/vellmaris-bundle-$case_name.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

hex() { printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n' | tr 'a-f' 'A-F'; }

registrars() {
  local name
  for name in AudioplayersWindowsPlugin DesktopDropPlugin \
      EmojiPickerFlutterPluginCApi FileSelectorWindows FirebaseCorePluginCApi \
      FlutterSecureStorageWindowsPlugin FlutterWebRTCPlugin GalPluginCApi \
      GeolocatorWindows LocalAuthPlugin PermissionHandlerWindowsPlugin \
      RecordWindowsPluginCApi ScreenRetrieverWindowsPluginCApi \
      SharePlusWindowsPluginCApi UrlLauncherWindows WindowManagerPlugin; do
    echo "registrar $name"
  done
}

# run <program> [arguments...]: runs in $work; sets status, fills
# $work/out (standard output, Windows line ends folded) and $work/err.
run() {
  status=0
  (cd "$work" && timeout 120 "$wine_run" "$@" >"$work/out.raw" 2>"$work/err") ||
    status=$?
  tr -d '\r' <"$work/out.raw" >"$work/out"
}

expect_transcript() {  # <expected file>
  if ! diff -u "$1" "$work/out"; then
    echo "--- standard error" >&2
    cat "$work/err" >&2
    fail "transcript differs"
  fi
}

# The client area Wine gives a window of this outer size at this DPI is not
# ours to fix; the view must be inside the window and most of it.
expect_view_inside() {  # <width> <height>
  local view
  view=$(grep '^view ' "$work/out") || fail "no view line"
  read -r _ w h <<<"$view"
  [ "$w" -le "$1" ] && [ "$h" -le "$2" ] && [ "$w" -gt $(($1 * 9 / 10)) ] &&
    [ "$h" -gt $(($2 * 8 / 10)) ] || fail "view $w x $h for a $1 x $2 window"
}

set_dpi() {  # <dpi>: for every Wine program started from here on
  "$wine_run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
    /d "$1" /f >/dev/null 2>&1
}

case "$case_name" in
  bridge_from_another_directory)
    # Started from a folder that is not the bundle's: the data is found next
    # to the executable; the bridge answers; a heartbeat file appears.
    cp "$tests_dir/bridge.scenario" "$work/"
    heartbeat=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local 2>/dev/null |
      grep -v /Public/ | head -n 1)/firebase-heartbeat/heartbeats-windowed-check
    rm -f "$heartbeat"
    run "$BUNDLE/vellmaris.exe" --scenario=bridge.scenario
    [ "$status" -eq 0 ] || fail "exit code $status"
    {
      echo "arg 0 $(hex --scenario=bridge.scenario)"
      echo "view 1272 693"
      registrars
      echo "window 10 10 1280 720"
      echo "reply dev.flutter.pigeon.firebase_core_platform_interface.FirebaseCoreHostApi.initializeApp 0C01820C04070E77696E646F7765642D636865636B810C0E070C77696E646F7765642D6B65790714313A323A616E64726F69643A77696E646F776564070132071077696E646F7765642D70726F6A65637400000000000000000000000D00"
      echo "reply vellmaris.standin/DesktopDropPlugin 07$(printf '%02X' 17)$(hex DesktopDropPlugin)"
    } >"$work/expected"
    expect_transcript "$work/expected"
    [ -f "$heartbeat" ] || fail "no heartbeat file at $heartbeat"
    cp "$heartbeat" "$work/heartbeat.bin"
    "$FLATC" --json --raw-binary --strict-json -o "$work" "$HEARTBEAT_SCHEMA" \
      -- "$work/heartbeat.bin"
    grep -q "\"last_recorded_date\": \"$(date -u +%Y-%m-%d)\"" \
      "$work/heartbeat.json" || fail "heartbeat: $(cat "$work/heartbeat.json")"
    ;;

  readable_transcript)
    # With the option, each argument and reply is followed by its readable
    # line; the messages are written in the value notation.
    cat >"$work/readable.scenario" <<'END'
send dev.flutter.pigeon.firebase_core_platform_interface.FirebaseCoreHostApi.initializeApp = ["windowed-check", #129 ["windowed-key", "1:2:android:windowed", "2", "windowed-project", null, null, null, null, null, null, null, null, null, null]]
send vellmaris.standin/DesktopDropPlugin = null
sleep 1000
close
END
    run "$BUNDLE/vellmaris.exe" --scenario=readable.scenario --readable-transcript
    [ "$status" -eq 0 ] || fail "exit code $status"
    {
      echo "arg 0 $(hex --scenario=readable.scenario)"
      echo '  "--scenario=readable.scenario"'
      echo "arg 1 $(hex --readable-transcript)"
      echo '  "--readable-transcript"'
      echo "view 1272 693"
      registrars
      echo "window 10 10 1280 720"
      echo "reply dev.flutter.pigeon.firebase_core_platform_interface.FirebaseCoreHostApi.initializeApp 0C01820C04070E77696E646F7765642D636865636B810C0E070C77696E646F7765642D6B65790714313A323A616E64726F69643A77696E646F776564070132071077696E646F7765642D70726F6A65637400000000000000000000000D00"
      echo '  [#130 ["windowed-check", #129 ["windowed-key", "1:2:android:windowed", "2", "windowed-project", null, null, null, null, null, null, null, null, null, null], null, {}]]'
      echo "reply vellmaris.standin/DesktopDropPlugin 07$(printf '%02X' 17)$(hex DesktopDropPlugin)"
      echo '  "DesktopDropPlugin"'
    } >"$work/expected"
    expect_transcript "$work/expected"
    ;;

  refused_engine)
    # Without its application file the engine refuses to start: exit code 1
    # and no message loop, no window.
    cp -r "$BUNDLE" "$work/bundle"
    rm "$work/bundle/data/app.so"
    run "$work/bundle/vellmaris.exe"
    [ "$status" -eq 1 ] || fail "exit code $status"
    ! grep -q '^window ' "$work/out" || fail "a window was shown"
    grep -q 'Failed to create view controller.' "$work/err" ||
      fail "no message: $(cat "$work/err")"
    ;;

  no_arguments)
    # The application (here one that closes at once) gets no arguments.
    cp -r "$BUNDLE" "$work/bundle"
    cp "$tests_dir/close.scenario" "$work/bundle/data/app.so"
    run "$work/bundle/vellmaris.exe"
    [ "$status" -eq 0 ] || fail "exit code $status"
    ! grep -q '^arg ' "$work/out" || fail "unexpected arguments"
    grep -q '^window ' "$work/out" || fail "no window"
    ;;

  arguments)
    cp "$tests_dir/close.scenario" "$work/"
    run "$BUNDLE/vellmaris.exe" --scenario=close.scenario --flag "two words" \
      $'\xc3\xbc' ""
    [ "$status" -eq 0 ] || fail "exit code $status"
    {
      echo "arg 0 $(hex --scenario=close.scenario)"
      echo "arg 1 $(hex --flag)"
      echo "arg 2 $(hex 'two words')"
      echo "arg 3 C3BC"
      echo "arg 4 -"
    } >"$work/expected"
    grep '^arg ' "$work/out" >"$work/args" || true
    diff -u "$work/expected" "$work/args" || fail "arguments differ"
    ;;

  lone_surrogate)
    # An unpaired surrogate converts to an empty argument in its place; the
    # others are untouched.
    cp "$tests_dir/close.scenario" "$work/"
    run "$LAUNCHER" "$(cd "$BUNDLE" && "$wine_run" winepath -w "$PWD/vellmaris.exe" 2>/dev/null)" \
      --scenario=close.scenario before "<U+D800>" after
    [ "$status" -eq 0 ] || fail "exit code $status: $(cat "$work/err")"
    {
      echo "arg 0 $(hex --scenario=close.scenario)"
      echo "arg 1 $(hex before)"
      echo "arg 2 -"
      echo "arg 3 $(hex after)"
    } >"$work/expected"
    grep '^arg ' "$work/out" >"$work/args" || true
    diff -u "$work/expected" "$work/args" || fail "arguments differ"
    ;;

  dpi_120 | dpi_144)
    dpi=${case_name#dpi_}
    trap 'set_dpi 96; rm -rf "$work"' EXIT
    set_dpi "$dpi"
    cp "$tests_dir/close.scenario" "$work/"
    run "$BUNDLE/vellmaris.exe" --scenario=close.scenario
    [ "$status" -eq 0 ] || fail "exit code $status"
    case $dpi in
      120) want="window 12 12 1600 900" ;;
      144) want="window 15 15 1920 1080" ;;
    esac
    grep -qx "$want" "$work/out" || fail "wanted '$want': $(cat "$work/out")"
    read -r _ _ _ window_width window_height <<<"$want"
    expect_view_inside "$window_width" "$window_height"
    ;;

  executable)
    # A 64-bit GUI program that imports the engine and the fifteen plugin
    # libraries at load time and exports the bridge's two entry points with
    # their decorated names.
    headers=$(x86_64-w64-mingw32-objdump -p "$BUNDLE/vellmaris.exe")
    grep -q 'file format pei-x86-64' <<<"$headers" || fail "not x86-64"
    grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || fail "not a GUI program"
    for dll in flutter_windows audioplayers_windows_plugin desktop_drop_plugin \
        emoji_picker_flutter_plugin file_selector_windows_plugin \
        flutter_secure_storage_windows_plugin flutter_webrtc_plugin gal_plugin \
        geolocator_windows_plugin local_auth_windows_plugin \
        permission_handler_windows_plugin record_windows_plugin \
        screen_retriever_windows_plugin share_plus_plugin \
        url_launcher_windows_plugin window_manager_plugin; do
      grep -q "DLL Name: $dll.dll" <<<"$headers" || fail "does not import $dll"
    done
    for export in \
        _Z43FirebaseCorePluginCApiRegisterWithRegistrarP29FlutterDesktopPluginRegistrar \
        _Z29RegisterFlutterFirebasePluginRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEPN21firebase_core_windows21FlutterFirebasePluginE; do
      grep -q "\] $export\$" <<<"$headers" || fail "does not export $export"
    done
    ;;

  *)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
