# The export test runs the operator tool.
add_dependencies(${name} kalvento-store)
# The role x action table again, against kalvento-server with the rules on:
# each actor speaks on a connection the server knows as that actor.
target_link_libraries(${name} PRIVATE Qt6::WebSockets)
add_dependencies(${name} kalvento-server-testing)
add_test(NAME ${name}_server
  COMMAND ${name} --gtest_filter=AccessMatrix.EveryOperationByEveryActorInBothCompanies)
set(access_server_home ${CMAKE_CURRENT_BINARY_DIR}/home/${name}_server)
set_tests_properties(${name}_server PROPERTIES
  TIMEOUT ${KALVENTO_TEST_TIMEOUT}
  ENVIRONMENT "KALVENTO_TEST_STORE_ENGINE=remote;QT_QPA_PLATFORM=offscreen;HOME=${access_server_home};XDG_CONFIG_HOME=${access_server_home}/config;XDG_DATA_HOME=${access_server_home}/data;XDG_CACHE_HOME=${access_server_home}/cache;XDG_RUNTIME_DIR=${access_server_home}/run;KALVENTO_DATA_DIR=${access_server_home}/kalvento;QT_LOGGING_RULES=*.debug=false")
file(MAKE_DIRECTORY ${access_server_home}/run)
