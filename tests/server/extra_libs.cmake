# The bad-input tests speak the protocol with a WebSocket of their own.
target_link_libraries(${name} PRIVATE Qt6::WebSockets)
# Provider sign-in against the server uses the sign-in tests' local provider.
target_sources(${name} PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/platform/signin/oidc_test_provider.cpp
  ${CMAKE_SOURCE_DIR}/tests/platform/signin/oidc_test_provider.h)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/platform/signin)
# The server's epoll event loop, tested on threads of the test program.
target_sources(${name} PRIVATE
  ${CMAKE_SOURCE_DIR}/src/server/epoll_event_dispatcher.cpp
  ${CMAKE_SOURCE_DIR}/src/server/epoll_event_dispatcher.h)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src/server)
# The server's quick reading of requests, held against the general decoding.
target_sources(${name} PRIVATE
  ${CMAKE_SOURCE_DIR}/src/server/request_reader.cpp
  ${CMAKE_SOURCE_DIR}/src/server/request_reader.h)
# Stored documents written to the wire straight from their text, held
# against the general reading and writing.
target_sources(${name} PRIVATE
  ${CMAKE_SOURCE_DIR}/src/server/pg_json.cpp
  ${CMAKE_SOURCE_DIR}/src/server/pg_json.h)
# A connection to PostgreSQL, held against the shared test cluster.
target_sources(${name} PRIVATE
  ${CMAKE_SOURCE_DIR}/src/server/pg_connection.cpp
  ${CMAKE_SOURCE_DIR}/src/server/pg_connection.h)
# A client of OpenSSL's own cuts requests into TLS records as a case says.
target_link_libraries(${name} PRIVATE OpenSSL::SSL)
