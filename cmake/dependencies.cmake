# Third-party dependencies, the same versions in both trees:
# FlatBuffers 2.0.8 and GoogleTest from Debian; Google Benchmark natively only.

# flatc always runs on the build machine; its generated code is the same for
# both trees.
find_program(FLATC_EXECUTABLE flatc REQUIRED NO_CMAKE_FIND_ROOT_PATH)

if(WIN32 OR VELLMARIS_LIBFUZZER)
  # The cross build compiles the FlatBuffers library from Debian's source
  # package, which scripts/bootstrap unpacks into the cache folder; so does
  # the fuzz build, so that the JSON parser is instrumented too.
  set(VELLMARIS_FLATBUFFERS_SOURCE_DIR
      "${PROJECT_SOURCE_DIR}/build/cache/flatbuffers-2.0.8+dfsg1"
      CACHE PATH "Unpacked FlatBuffers 2.0.8 sources for the cross build")
  if(NOT EXISTS "${VELLMARIS_FLATBUFFERS_SOURCE_DIR}/src/idl_parser.cpp")
    message(FATAL_ERROR
      "FlatBuffers sources not found in ${VELLMARIS_FLATBUFFERS_SOURCE_DIR}; "
      "run scripts/bootstrap first.")
  endif()
  add_library(flatbuffers STATIC
    "${VELLMARIS_FLATBUFFERS_SOURCE_DIR}/src/idl_parser.cpp"
    "${VELLMARIS_FLATBUFFERS_SOURCE_DIR}/src/idl_gen_text.cpp"
    "${VELLMARIS_FLATBUFFERS_SOURCE_DIR}/src/reflection.cpp"
    "${VELLMARIS_FLATBUFFERS_SOURCE_DIR}/src/util.cpp")
  target_include_directories(flatbuffers SYSTEM PUBLIC
    "${VELLMARIS_FLATBUFFERS_SOURCE_DIR}/include")
  set_target_properties(flatbuffers PROPERTIES CXX_CLANG_TIDY "")
  # Line tables name its frames in a backtrace; nobody steps through its
  # parser, whose full debug information took a third of its compile time.
  target_compile_options(flatbuffers PRIVATE -g1)
  add_library(flatbuffers::flatbuffers ALIAS flatbuffers)
endif()

if(WIN32)
  set(VELLMARIS_GOOGLETEST_SOURCE_DIR /usr/src/googletest
      CACHE PATH "GoogleTest sources (Debian's googletest package)")
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory("${VELLMARIS_GOOGLETEST_SOURCE_DIR}"
                   "${CMAKE_BINARY_DIR}/third_party/googletest" EXCLUDE_FROM_ALL)
  # GoogleTest's own build already defines the GTest:: aliases. Line
  # tables, as the test binaries' own objects have.
  foreach(library gtest gtest_main gmock gmock_main)
    target_compile_options(${library} PRIVATE -g1)
  endforeach()
else()
  if(NOT VELLMARIS_LIBFUZZER)
    find_package(FlatBuffers 2.0.8 EXACT REQUIRED CONFIG)
  endif()
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
  find_package(Threads REQUIRED)
endif()
