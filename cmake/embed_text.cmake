# Turns a text file into a C++ source holding it as one string constant.
# Usage: cmake -DIN=file -DOUT=file.cpp -DNAME=symbol -P embed_text.cmake
file(READ "${IN}" content HEX)
string(LENGTH "${content}" hex_len)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
math(EXPR len "${hex_len} / 2")
file(WRITE "${OUT}.tmp"
"// Generated from ${IN}; do not edit.\n#include <string_view>\nnamespace vantrel::embedded {\nstatic const char ${NAME}_bytes[] = {${bytes} 0};\nextern const std::string_view ${NAME}(${NAME}_bytes, ${len});\n}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
