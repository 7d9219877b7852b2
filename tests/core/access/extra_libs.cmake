# The export test runs the operator tool.
add_dependencies(${name} kalvento-store)
