# The text catalogue: resources/texts/*.json turned into the typed AppTexts
# accessors at build time. The generated sources live in the build tree only.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(KV_TEXTS_DIR ${CMAKE_SOURCE_DIR}/resources/texts)
set(KV_TEXTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/generate_app_texts.py)
set(KV_TEXTS_OUT ${CMAKE_BINARY_DIR}/generated/texts)
file(GLOB KV_TEXTS_JSON CONFIGURE_DEPENDS ${KV_TEXTS_DIR}/*.json)
set(KV_TEXTS_GENERATED
  ${KV_TEXTS_OUT}/app_texts.h
  ${KV_TEXTS_OUT}/app_texts.cpp
  ${KV_TEXTS_OUT}/app_texts_samples.h)

add_custom_command(
  OUTPUT ${KV_TEXTS_GENERATED}
  COMMAND ${Python3_EXECUTABLE} ${KV_TEXTS_SCRIPT}
          --texts-dir ${KV_TEXTS_DIR} --out-dir ${KV_TEXTS_OUT}
  # The script rewrites only files whose content changed (Ninja restats), so
  # a new translation recompiles the tables without touching the header.
  DEPENDS ${KV_TEXTS_SCRIPT} ${KV_TEXTS_JSON}
  COMMENT "Generating the AppTexts catalogue"
  VERBATIM)

add_custom_target(kalvento_texts_generated DEPENDS ${KV_TEXTS_GENERATED})
target_sources(app_core PRIVATE ${KV_TEXTS_OUT}/app_texts.h ${KV_TEXTS_OUT}/app_texts.cpp)
# The tables compile on their own, so a new translation recompiles only them.
set_source_files_properties(${KV_TEXTS_OUT}/app_texts.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
add_dependencies(app_core kalvento_texts_generated)
