# Parts of the program built as their own shared modules, loaded on first use
# (platform::OnDemandModule), so the libraries only they need are not mapped
# at start. They are built beside libApp, where the loader looks first; the
# program's own folder is the next place.
set(KALVENTO_MODULE_OUTPUT_DIR ${CMAKE_BINARY_DIR}/src/app)

function(kalvento_add_on_demand_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} kalvento_warnings)
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${KALVENTO_MODULE_OUTPUT_DIR}
    CXX_VISIBILITY_PRESET hidden)
  if(NOT APPLE)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
