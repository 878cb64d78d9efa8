# One compiler cache for every clone of the repository on the machine: a
# clone is served what another compiled, wherever each lies. ccache takes
# the paths under this clone for relative ones (its base directory, set here
# for the clone), and the objects' debug information names the clone's
# folder by its path from the build folder, so that no object carries it: a
# debugger started in the build folder still finds the sources.
option(VELLMARIS_COMPILER_CACHE "Compile through ccache when it is installed"
       ON)
find_program(VELLMARIS_CCACHE ccache)
if(VELLMARIS_COMPILER_CACHE AND VELLMARIS_CCACHE)
  foreach(language C CXX)
    set(CMAKE_${language}_COMPILER_LAUNCHER
        env "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" "${VELLMARIS_CCACHE}")
  endforeach()
endif()

file(RELATIVE_PATH source_from_build "${CMAKE_BINARY_DIR}"
     "${PROJECT_SOURCE_DIR}")
if(source_from_build STREQUAL "")
  set(source_from_build .)
endif()
add_compile_options(
  "-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=${source_from_build}")
