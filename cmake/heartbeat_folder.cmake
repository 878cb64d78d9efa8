# For scripts that run a program which records heartbeats: sets
# `heartbeat_dir` to where they land, given WORK_DIR and EMULATOR (empty
# natively). Natively that is a folder of this run (through XDG_DATA_HOME),
# under Wine the prefix's local application-data folder.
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
