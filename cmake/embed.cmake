# Writes OUTPUT: a C++ source defining NAMESPACE::FUNCTION() as the bytes of
# INPUT (run by lumenar_embed).
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_len)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
math(EXPR size "${hex_len} / 2")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${NAME}; do not edit.\n#include <string_view>\nnamespace ${NAMESPACE} {\n"
  "namespace { const char k_${FUNCTION}[${size} + 1] = {${bytes}'\\0'}; }\n"
  "std::string_view ${FUNCTION}() { return std::string_view(k_${FUNCTION}, ${size}); }\n}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
