add_library(kalvento_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(kalvento_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wno-unused-parameter)
endif()
