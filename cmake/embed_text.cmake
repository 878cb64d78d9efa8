# cmake -DINPUT=... -DOUTPUT=... -DNAMESPACE=... -DCONSTANT=... -P embed_text.cmake
file(READ "${INPUT}" content)
# A raw string literal keeps the text byte for byte; the delimiter must not
# occur in it.
string(FIND "${content}" ")fbs\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#pragma once\n\n"
  "namespace ${NAMESPACE} {\n\n"
  "inline constexpr char ${CONSTANT}[] = R\"fbs(${content})fbs\";\n\n"
  "}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
