# Runs headless_host on one scenario and checks what it printed.
#   -DHOST=... -DEMULATOR=... (empty natively) -DSCENARIO=<x.scenario>
#   -DWORK_DIR=... -DFLATC=... -DHEARTBEAT_SCHEMA=...
# Beside the scenario:
#   x.expected    the exact standard output (transcript and log lines)
#   x.json        optional: copied into the working directory as
#                 google-services-desktop.json
#   x.heartbeat   optional: "<file name>" on the first line, then the JSON
#                 that flatc must print for that heartbeat file afterwards,
#                 with TODAY standing for today's UTC date
#   x.secret      optional: a token (first line) that must appear nowhere in
#                 standard output or standard error
get_filename_component(dir "${SCENARIO}" DIRECTORY)
get_filename_component(stem "${SCENARIO}" NAME_WE)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/data")
# Run by a relative name, so that its "arg" line is the same everywhere.
configure_file("${SCENARIO}" "${WORK_DIR}/scenario.txt" COPYONLY)
if(EXISTS "${dir}/${stem}.json")
  configure_file("${dir}/${stem}.json"
                 "${WORK_DIR}/google-services-desktop.json" COPYONLY)
endif()

# Where heartbeats land: a folder of this run natively, the Wine prefix's
# local application-data folder under Wine.
if(EMULATOR)
  if(NOT DEFINED ENV{WINEPREFIX})
    get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
    set(ENV{WINEPREFIX} "${root}/build/wineprefix")
  endif()
  file(GLOB user_dirs LIST_DIRECTORIES true "$ENV{WINEPREFIX}/drive_c/users/*")
  list(FILTER user_dirs EXCLUDE REGEX "/Public$")
  list(GET user_dirs 0 user_dir)
  set(heartbeat_dir "${user_dir}/AppData/Local/firebase-heartbeat")
else()
  set(ENV{XDG_DATA_HOME} "${WORK_DIR}/data")
  set(heartbeat_dir "${WORK_DIR}/data/firebase-heartbeat")
endif()

if(EXISTS "${dir}/${stem}.heartbeat")
  # Read whole: JSON brackets do not survive CMake's list handling.
  file(READ "${dir}/${stem}.heartbeat" heartbeat_spec)
  string(FIND "${heartbeat_spec}" "\n" name_end)
  string(SUBSTRING "${heartbeat_spec}" 0 ${name_end} heartbeat_name)
  math(EXPR json_start "${name_end} + 1")
  string(SUBSTRING "${heartbeat_spec}" ${json_start} -1 wanted)
  # The file must be this run's work.
  file(REMOVE "${heartbeat_dir}/${heartbeat_name}")
endif()

execute_process(
  COMMAND ${EMULATOR} "${HOST}" "--scenario=scenario.txt"
  WORKING_DIRECTORY "${WORK_DIR}"
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
string(REPLACE "\r\n" "\n" output "${output}")
file(WRITE "${WORK_DIR}/transcript.txt" "${output}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "headless_host exited with ${status}\n${errors}")
endif()

if(EXISTS "${dir}/${stem}.secret")
  file(STRINGS "${dir}/${stem}.secret" secret LIMIT_COUNT 1)
  string(FIND "${output}${errors}" "${secret}" secret_at)
  if(secret STREQUAL "" OR NOT secret_at EQUAL -1)
    message(FATAL_ERROR "the output quotes the secret ${secret}\n"
      "--- standard output\n${output}--- standard error\n${errors}")
  endif()
endif()

file(READ "${dir}/${stem}.expected" expected)
if(NOT output STREQUAL expected)
  message(FATAL_ERROR
    "transcript differs from ${stem}.expected\n"
    "--- expected\n${expected}--- got (${WORK_DIR}/transcript.txt)\n"
    "${output}--- standard error\n${errors}")
endif()

if(heartbeat_name)
  set(heartbeat_file "${heartbeat_dir}/${heartbeat_name}")
  if(NOT EXISTS "${heartbeat_file}")
    message(FATAL_ERROR "no heartbeat file at ${heartbeat_file}")
  endif()
  # flatc names its output after the input; copy to a plain name first.
  configure_file("${heartbeat_file}" "${WORK_DIR}/heartbeat.bin" COPYONLY)
  execute_process(
    COMMAND "${FLATC}" --json --raw-binary --strict-json -o "${WORK_DIR}"
            "${HEARTBEAT_SCHEMA}" -- "${WORK_DIR}/heartbeat.bin"
    RESULT_VARIABLE flatc_status)
  if(NOT flatc_status EQUAL 0)
    message(FATAL_ERROR "flatc could not read ${heartbeat_file}")
  endif()
  file(READ "${WORK_DIR}/heartbeat.json" decoded)
  string(REGEX REPLACE "[ \n]" "" decoded "${decoded}")
  string(REGEX REPLACE "[ \n]" "" wanted "${wanted}")
  string(TIMESTAMP today "%Y-%m-%d" UTC)
  string(REPLACE "TODAY" "${today}" wanted "${wanted}")
  if(NOT decoded STREQUAL wanted)
    message(FATAL_ERROR "heartbeat file holds\n${decoded}\nwanted\n${wanted}")
  endif()
endif()
