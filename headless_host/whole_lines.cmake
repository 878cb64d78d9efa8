# Runs headless_host again and again on a scenario whose replies are long
# lines while the apps' heartbeat workers log (their heartbeat files cannot
# be opened: the names are far too long for a file name), and fails when a
# line of standard output is not whole: a log line inside a transcript line
# or the other way round.
#   -DHOST=... -DEMULATOR=... (empty natively) -DWORK_DIR=...
#   -DRUNS=<how many runs> -DAPPS=<apps per run> -DNAME_LENGTH=<bytes>
foreach(variable HOST WORK_DIR RUNS APPS NAME_LENGTH)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

set(channel_prefix "dev.flutter.pigeon.firebase_core_platform_interface.")
set(initialize_app "${channel_prefix}FirebaseCoreHostApi.initializeApp")

# initializeApp [name, options with every required field]: a list of two,
# the name as a string with a four-byte length, then the options record.
function(hex_of_text text out)
  file(WRITE "${WORK_DIR}/text.bin" "${text}")
  file(READ "${WORK_DIR}/text.bin" hex HEX)
  string(TOUPPER "${hex}" hex)
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

function(length_le32 length out)
  set(bytes "")
  foreach(shift 0 8 16 24)
    math(EXPR byte "(${length} >> ${shift}) & 255" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${byte}" 2 -1 digits)
    string(LENGTH "${digits}" digit_count)
    if(digit_count EQUAL 1)
      set(digits "0${digits}")
    endif()
    string(APPEND bytes "${digits}")
  endforeach()
  string(TOUPPER "${bytes}" bytes)
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/data")
string(REPEAT "78" ${NAME_LENGTH} name_tail)  # "xxx..."
# api key "k", app id "1:1:a:1", sender "1", project "p", ten nulls.
set(options_hex "810C0E07016B0707313A313A613A31070131070170")
string(REPEAT "00" 10 nulls)
string(APPEND options_hex "${nulls}")
set(scenario "")
foreach(app RANGE 1 ${APPS})
  # Names of one length, so that every reply line has one length.
  string(LENGTH "${app}" digits)
  math(EXPR padding "6 - ${digits}")
  string(REPEAT "0" ${padding} zeros)
  hex_of_text("app${zeros}${app}-" prefix_hex)
  string(LENGTH "${prefix_hex}" prefix_digits)
  math(EXPR name_length "${prefix_digits} / 2 + ${NAME_LENGTH}")
  length_le32(${name_length} length_hex)
  string(APPEND scenario "send ${initialize_app} 0C0207FF${length_hex}"
         "${prefix_hex}${name_tail}${options_hex}\n")
endforeach()
string(APPEND scenario "close\n")
file(WRITE "${WORK_DIR}/scenario.txt" "${scenario}")

set(log_line_regex "^(VERBOSE|DEBUG|INFO|WARNING|ERROR|ASSERT): ")
# Natively the heartbeat folder is this test's own.
set(ENV{XDG_DATA_HOME} "${WORK_DIR}/data")
foreach(run RANGE 1 ${RUNS})
  execute_process(
    COMMAND ${EMULATOR} "${HOST}" "--scenario=scenario.txt"
    WORKING_DIRECTORY "${WORK_DIR}"
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "run ${run}: headless_host exited with ${status}\n"
                        "${errors}")
  endif()
  string(REPLACE "\r\n" "\n" output "${output}")
  # Kept for a look at a failure.
  file(WRITE "${WORK_DIR}/output.txt" "${output}")
  string(REPLACE ";" "," output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(replies 0)
  set(log_lines 0)
  set(reply_length "")
  set(line_number 0)
  foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    string(LENGTH "${line}" length)
    if(line MATCHES "${log_line_regex}")
      # A formatted message has at most 510 characters after its prefix.
      if(length GREATER 519)
        message(FATAL_ERROR "run ${run}, line ${line_number}: a log line of "
                            "${length} characters (see ${WORK_DIR}/output.txt)")
      endif()
      math(EXPR log_lines "${log_lines} + 1")
    elseif(line MATCHES "^reply ")
      # Every app's reply has the same length; a torn one differs.
      if(NOT line MATCHES "^reply [^ ]+ [0-9A-F]+$" OR
         (reply_length AND NOT length EQUAL reply_length))
        message(FATAL_ERROR "run ${run}, line ${line_number}: a torn reply "
                            "line (see ${WORK_DIR}/output.txt)")
      endif()
      set(reply_length ${length})
      math(EXPR replies "${replies} + 1")
    elseif(NOT line MATCHES "^(arg [0-9]+ [0-9A-F]+|registrar [A-Za-z]+)?$")
      string(SUBSTRING "${line}" 0 80 start)
      message(FATAL_ERROR "run ${run}, line ${line_number}: not a whole line: "
                          "\"${start}...\" (see ${WORK_DIR}/output.txt)")
    endif()
  endforeach()
  if(NOT replies EQUAL APPS)
    message(FATAL_ERROR "run ${run}: ${replies} reply lines for ${APPS} apps")
  endif()
  # Without a logging worker the run proves nothing.
  if(log_lines EQUAL 0)
    message(FATAL_ERROR "run ${run}: no log lines")
  endif()
endforeach()
message(STATUS "${RUNS} runs, every line whole")
