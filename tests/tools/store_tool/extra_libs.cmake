# The tests run the operator's tool as a process, as an operator would.
add_dependencies(${name} kalvento-store)
target_compile_definitions(${name} PRIVATE
  KV_STORE_TOOL="$<TARGET_FILE:kalvento-store>")
