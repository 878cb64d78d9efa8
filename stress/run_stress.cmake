# Runs one stress driver, prints its figures, and has flatc decode the
# heartbeat file it leaves.
#   -DDRIVER=... -DEMULATOR=... (empty natively) -DARGS=<driver arguments>
#   -DWORK_DIR=... -DFLATC=... -DHEARTBEAT_SCHEMA=...
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/data")
list(GET ARGS -1 key)

# Where heartbeats land, as for the headless_host scenarios.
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
