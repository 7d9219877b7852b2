# The tests include the generated samples header and run the generator on
# small catalogues of their own. Debian's interpreter starts much faster than
# a version-manager shim, so it is preferred when present.
add_dependencies(${name} kalvento_texts_generated)
find_program(KV_TEXTS_TEST_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT KV_TEXTS_TEST_PYTHON)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(KV_TEXTS_TEST_PYTHON ${Python3_EXECUTABLE})
endif()
target_compile_definitions(${name} PRIVATE
  KV_PYTHON3="${KV_TEXTS_TEST_PYTHON}"
  KV_TEXTS_GENERATOR="${CMAKE_SOURCE_DIR}/src/app/core/texts/generate_app_texts.py")
