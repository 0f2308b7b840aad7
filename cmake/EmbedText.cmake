# Run as a script: writes OUTPUT, a C++ source defining one `extern const char <name>[]` per input
# file (NAMES and FILES are parallel lists separated by "|"), each holding the file's text.
string(REPLACE "|" ";" names "${NAMES}")
string(REPLACE "|" ";" files "${FILES}")
set(body "// Generated from the files in shaders/; do not edit.\n#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n")
foreach(name file IN ZIP_LISTS names files)
  file(READ "${file}" text)
  string(APPEND body "extern const char ${name}[] = R\"qlrtext(${text})qlrtext\";\n")
endforeach()
string(APPEND body "}\n")
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
