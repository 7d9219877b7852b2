# The local OpenID provider of the sign-in tests serves these tests too.
target_sources(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/platform/signin/oidc_test_provider.cpp
                               ${CMAKE_CURRENT_SOURCE_DIR}/platform/signin/oidc_test_provider.h)
target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/platform/signin)
