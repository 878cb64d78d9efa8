# Runs headless_host on one scenario and checks what it printed.
#   -DHOST=... -DEMULATOR=... (empty natively) -DSCENARIO=<x.scenario>
#   -DWORK_DIR=... -DFLATC=... -DHEARTBEAT_SCHEMA=...
#   -DREADABLE_TOOL=<readable_transcript>
# Beside the scenario:
#   x.expected    the exact standard output (transcript and log lines)
#   x.json        optional: copied into the working directory as
#                 google-services-desktop.json (a file of that name beside
#                 the scenario is copied as it is)
#   x.heartbeat   optional: "<file name>" on the first line, then the JSON
#                 that flatc must print for that heartbeat file afterwards,
#                 with TODAY standing for today's UTC date
#   x.readable    optional: the exact output with --readable-transcript;
#                 readable_transcript must make the same of the plain output
#                 (but for the option's own "arg" line)
#   hex/x.scenario  optional: the same messages in hex, which must give the
#                 same output; with it, x.expected may be left out
#   x.secret      optional: a token (first line) that must appear nowhere in
#                 standard output or standard error
#   x.errors      optional: the exact standard error
get_filename_component(dir "${SCENARIO}" DIRECTORY)
get_filename_component(stem "${SCENARIO}" NAME_WE)

# Plays `scenario` in a fresh `work_dir`; the output goes to `out_var`.
function(run_host scenario work_dir out_var)
  file(REMOVE_RECURSE "${work_dir}")
  file(MAKE_DIRECTORY "${work_dir}/data")
  # Run by a relative name, so that its "arg" line is the same everywhere.
  configure_file("${scenario}" "${work_dir}/scenario.txt" COPYONLY)
  if(EXISTS "${dir}/${stem}.json")
    configure_file("${dir}/${stem}.json"
                   "${work_dir}/google-services-desktop.json" COPYONLY)
  elseif(EXISTS "${dir}/google-services-desktop.json")
    configure_file("${dir}/google-services-desktop.json"
                   "${work_dir}/google-services-desktop.json" COPYONLY)
  endif()
  if(NOT EMULATOR)
    set(ENV{XDG_DATA_HOME} "${work_dir}/data")
  endif()
  execute_process(
    COMMAND ${EMULATOR} "${HOST}" "--scenario=scenario.txt" ${ARGN}
    WORKING_DIRECTORY "${work_dir}"
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  string(REPLACE "\r\n" "\n" output "${output}")
  file(WRITE "${work_dir}/transcript.txt" "${output}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "headless_host exited with ${status}\n${errors}")
  endif()
  set(${out_var} "${output}" PARENT_SCOPE)
  set(last_errors "${errors}" PARENT_SCOPE)
endfunction()

function(expect_same got wanted what)
  if(NOT got STREQUAL wanted)
    message(FATAL_ERROR "${what} differs\n"
      "--- wanted\n${wanted}--- got\n${got}")
  endif()
endfunction()

include("${CMAKE_CURRENT_LIST_DIR}/../cmake/heartbeat_folder.cmake")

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

run_host("${SCENARIO}" "${WORK_DIR}" output)

if(EXISTS "${dir}/${stem}.secret")
  file(STRINGS "${dir}/${stem}.secret" secret LIMIT_COUNT 1)
  string(FIND "${output}${last_errors}" "${secret}" secret_at)
  if(secret STREQUAL "" OR NOT secret_at EQUAL -1)
    message(FATAL_ERROR "the output quotes the secret ${secret}\n"
      "--- standard output\n${output}--- standard error\n${last_errors}")
  endif()
endif()

if(EXISTS "${dir}/${stem}.errors")
  file(READ "${dir}/${stem}.errors" wanted)
  string(REPLACE "\r\n" "\n" errors "${last_errors}")
  expect_same("${errors}" "${wanted}" "standard error")
endif()

set(twin "${dir}/hex/${stem}.scenario")
if(EXISTS "${dir}/${stem}.expected")
  file(READ "${dir}/${stem}.expected" expected)
  if(NOT output STREQUAL expected)
    message(FATAL_ERROR
      "transcript differs from ${stem}.expected\n"
      "--- expected\n${expected}--- got (${WORK_DIR}/transcript.txt)\n"
      "${output}--- standard error\n${last_errors}")
  endif()
elseif(NOT EXISTS "${twin}")
  message(FATAL_ERROR "${stem} has neither an .expected file nor a hex twin")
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

if(EXISTS "${twin}")
  run_host("${twin}" "${WORK_DIR}-hex" twin_output)
  expect_same("${twin_output}" "${output}"
              "the transcript of hex/${stem}.scenario")
endif()

if(EXISTS "${dir}/${stem}.readable")
  run_host("${SCENARIO}" "${WORK_DIR}-readable" readable
           --readable-transcript)
  file(READ "${dir}/${stem}.readable" wanted)
  expect_same("${readable}" "${wanted}"
              "the readable transcript (${WORK_DIR}-readable/transcript.txt)")

  # The command makes the same of the transcript saved without the option.
  execute_process(
    COMMAND ${EMULATOR} "${READABLE_TOOL}" transcript.txt
    WORKING_DIRECTORY "${WORK_DIR}"
    OUTPUT_VARIABLE converted
    RESULT_VARIABLE status)
  string(REPLACE "\r\n" "\n" converted "${converted}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "readable_transcript exited with ${status}")
  endif()
  string(REPLACE "arg 1 2D2D7265616461626C652D7472616E736372697074\n  \"--readable-transcript\"\n"
         "" wanted "${wanted}")
  expect_same("${converted}" "${wanted}" "readable_transcript's output")
endif()
