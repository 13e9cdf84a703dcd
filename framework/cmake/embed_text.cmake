# Writes INPUT's text into OUTPUT as `extern const char* const fw_bridge_script;`.
file(READ "${INPUT}" text)
set(delim "FW_BRIDGE_JS")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\nnamespace fw::detail {\nextern const char* const kBridgeScript;\nconst char* const kBridgeScript = R\"${delim}(${text})${delim}\";\n}\n")
