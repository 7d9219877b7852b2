# The start-up test runs the program itself.
add_dependencies(${name} Kalvento)
target_compile_definitions(${name} PRIVATE KV_KALVENTO_PROGRAM="$<TARGET_FILE:Kalvento>")
