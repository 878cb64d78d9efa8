# Project helpers.

# vellmaris_records_heartbeats(<test>...)
# Under Wine every program records its heartbeats into one folder, the
# prefix's per-user one, and the heartbeat tests check that folder for files
# and temporaries of their own: the tests that record heartbeats there take
# turns. (Natively each test has a data folder of its own.)
function(vellmaris_records_heartbeats)
  if(WIN32)
    set_tests_properties(${ARGN} PROPERTIES
                         RESOURCE_LOCK wine_heartbeat_folder)
  endif()
endfunction()

# vellmaris_add_test_binary(<name> [RECORDS_HEARTBEATS] SOURCES ...
#                           [SEPARATE ...] LIBS ...)
# One GoogleTest binary per subsystem. Natively every test case becomes its
# own CTest test; under Wine the binary is one CTest test, since every extra
# Wine process start costs time. RECORDS_HEARTBEATS: see
# vellmaris_records_heartbeats.
# The SOURCES compile as one unit, <name>_sources.cc in the build folder,
# which includes them: the GoogleTest, GoogleMock and standard headers they
# all include, and the templates they all instantiate, are then compiled
# once per binary instead of once per file, which halved the binaries'
# compile time. So the names each file keeps to itself (an anonymous
# namespace, static) must differ between the SOURCES of one binary; a file
# that cannot go with the others is listed under SEPARATE and compiled by
# itself. scripts/tidy still checks every file on its own.
function(vellmaris_add_test_binary name)
  cmake_parse_arguments(ARG "RECORDS_HEARTBEATS" "" "SOURCES;SEPARATE;LIBS"
                        ${ARGN})
  # Included by their paths from the source folder, which is on the include
  # path: the unit's text is the same in every clone, and so is its entry
  # in the compiler cache.
  set(unit "${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.cc")
  set(text "// The sources of ${name}, compiled as one unit.\n")
  foreach(source ${ARG_SOURCES})
    get_filename_component(path "${source}" ABSOLUTE)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${path}")
    string(APPEND text "#include \"${relative}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT "${unit}" CONTENT "${text}" @ONLY)
  add_executable(${name} "${unit}" ${ARG_SEPARATE})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock
                        GTest::gtest_main)
  if(WIN32)
    # Line tables only: enough for a backtrace, a third less to compile, and
    # a smaller image for Wine to load.
    target_compile_options(${name} PRIVATE -g1)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS windows)
    if(ARG_RECORDS_HEARTBEATS)
      vellmaris_records_heartbeats(${name})
    endif()
  else()
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                         PROPERTIES LABELS ${name})
  endif()
endfunction()

# vellmaris_flatc_header(<target> <schema.fbs>)
# Generates <schema>_generated.h into the binary dir and adds it to <target>'s
# include path.
function(vellmaris_flatc_header target schema)
  get_filename_component(stem "${schema}" NAME_WE)
  get_filename_component(schema_path "${schema}" ABSOLUTE)
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/generated")
  set(header "${out_dir}/${stem}_generated.h")
  add_custom_command(
    OUTPUT "${header}"
    COMMAND "${FLATC_EXECUTABLE}" --cpp --scoped-enums -o "${out_dir}"
            "${schema_path}"
    DEPENDS "${schema_path}"
    COMMENT "flatc ${stem}.fbs"
    VERBATIM)
  target_sources(${target} PRIVATE "${header}")
  target_include_directories(${target} PRIVATE "${out_dir}")
endfunction()

# vellmaris_embed_text(<target> <file> <namespace> <constant>)
# Turns a text file into a C++ header holding it as a constexpr string.
function(vellmaris_embed_text target file namespace constant)
  get_filename_component(stem "${file}" NAME_WE)
  get_filename_component(file_path "${file}" ABSOLUTE)
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/generated")
  set(header "${out_dir}/${stem}_text.h")
  add_custom_command(
    OUTPUT "${header}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${file_path} -DOUTPUT=${header}
            -DNAMESPACE=${namespace} -DCONSTANT=${constant}
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake"
    DEPENDS "${file_path}" "${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake"
    COMMENT "embedding ${stem}"
    VERBATIM)
  target_sources(${target} PRIVATE "${header}")
  target_include_directories(${target} PRIVATE "${out_dir}")
endfunction()

# vellmaris_fast_loading_module(<target>)
# Windows build: a module that Wine loads at every start of the bundle.
# - Its file sections are page aligned, so that Wine can map them from the
#   file instead of reading each one into fresh memory.
# - Its DWARF sections move into <build>/debug/<file>.debug, leaving a debug
#   link in the module: a PE image carries its debug sections inside the
#   image, and loading them took longer than the whole rest of the start to
#   the first window. The file lies outside the bundle, so nothing ships it.
function(vellmaris_fast_loading_module target)
  if(NOT WIN32)
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,--file-alignment,0x1000)
  set(debug_dir "${CMAKE_BINARY_DIR}/debug")
  set(debug_file "${debug_dir}/$<TARGET_FILE_NAME:${target}>.debug")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${debug_dir}"
    COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "$<TARGET_FILE:${target}>"
            "${debug_file}"
    COMMAND "${CMAKE_OBJCOPY}" --strip-debug
            "--add-gnu-debuglink=${debug_file}" "$<TARGET_FILE:${target}>"
    VERBATIM)
endfunction()

# vellmaris_delay_import(<target> <dll> <function>...)
# Windows build: <target> imports <function>s from <dll> delay-loaded, so
# that <dll> loads at the first call of one of them instead of at every
# start of the process.
function(vellmaris_delay_import target dll)
  string(REGEX REPLACE "\\.dll$" "" stem "${dll}")
  set(def_file "${CMAKE_CURRENT_BINARY_DIR}/${stem}_delayed.def")
  set(library_name "lib${stem}_delayed.a")
  set(library "${CMAKE_CURRENT_BINARY_DIR}/${library_name}")
  list(JOIN ARGN "\n" exports)
  file(WRITE "${def_file}" "LIBRARY ${dll}\nEXPORTS\n${exports}\n")
  add_custom_command(
    OUTPUT "${library}"
    # Run where it writes: dlltool names its symbols after the output path.
    COMMAND "${CMAKE_DLLTOOL}" --input-def "${def_file}" --dllname ${dll}
            --output-delaylib "${library_name}"
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    DEPENDS "${def_file}"
    COMMENT "delay-load import library for ${dll}"
    VERBATIM)
  add_custom_target(${target}_${stem}_delayed DEPENDS "${library}")
  add_dependencies(${target} ${target}_${stem}_delayed)
  target_link_libraries(${target} PRIVATE "${library}")
endfunction()

# vellmaris_cache_line_functions(<target>)
# Starts each function of <target> on a 64-byte boundary, so that the speed
# of its hot paths depends less on where the linker happens to place them.
function(vellmaris_cache_line_functions target)
  if(NOT MSVC)
    target_compile_options(${target} PRIVATE -falign-functions=64)
  endif()
endfunction()
