# The crash tests check each killed folder with the operator's tool, as an
# operator would.
add_dependencies(${name} kalvento-store)
target_compile_definitions(${name} PRIVATE
  KV_STORE_TOOL="$<TARGET_FILE:kalvento-store>")
