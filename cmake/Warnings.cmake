add_library(kalvento_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(kalvento_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wno-unused-parameter)
endif()

# A unity build includes each source into a batch file, so GCC sees the
# sources' anonymous-namespace types as coming from headers and would warn
# about every class that holds one.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-subobject-linkage)
endif()
