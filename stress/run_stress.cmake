# Runs one stress driver, prints its figures, and has flatc decode the
# heartbeat file it leaves.
#   -DDRIVER=... -DEMULATOR=... (empty natively) -DARGS=<driver arguments>
#   -DWORK_DIR=... -DFLATC=... -DHEARTBEAT_SCHEMA=...
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/data")
list(GET ARGS -1 key)
if(key STREQUAL "refuse-locks")
  list(GET ARGS -2 key)
endif()

include("${CMAKE_CURRENT_LIST_DIR}/../cmake/heartbeat_folder.cmake")

execute_process(
  COMMAND ${EMULATOR} "${DRIVER}" ${ARGS}
  WORKING_DIRECTORY "${WORK_DIR}"
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
message("${output}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "heartbeat_stress failed (${status})\n${errors}")
endif()

configure_file("${heartbeat_dir}/heartbeats-${key}" "${WORK_DIR}/heartbeat.bin"
               COPYONLY)
execute_process(
  COMMAND "${FLATC}" --json --raw-binary --strict-json -o "${WORK_DIR}"
          "${HEARTBEAT_SCHEMA}" -- "${WORK_DIR}/heartbeat.bin"
  RESULT_VARIABLE flatc_status)
if(NOT flatc_status EQUAL 0 OR NOT EXISTS "${WORK_DIR}/heartbeat.json")
  message(FATAL_ERROR "flatc could not decode the heartbeat file")
endif()
