# The bad-input tests speak the protocol with a WebSocket of their own.
target_link_libraries(${name} PRIVATE Qt6::WebSockets)
