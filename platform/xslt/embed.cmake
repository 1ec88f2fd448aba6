# Writes OUTPUT: a C++ source defining FUNCTION() as the bytes of INPUT.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_len)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
math(EXPR size "${hex_len} / 2")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${NAME}; do not edit.\n#include <string_view>\nnamespace platform::xslt {\n"
  "std::string_view ${FUNCTION}() {\n"
  "  static const char bytes[${size} + 1] = {${bytes}'\\0'};\n"
  "  return std::string_view(bytes, ${size});\n}\n}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
