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

# A module that calls into App (`kind`: MODULE, or SHARED for one the tests
# link too). It does not link App: App's symbols come from the process it is
# loaded into (libApp in the program; in a test, the test's own copy of App's
# code), so a process never holds two Apps. A second library of the same
# objects links App, so that a symbol App does not export fails the build
# rather than the module's first use.
function(kalvento_add_module_calling_app name kind)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${name}_objects OBJECT ${ARG_SOURCES})
  target_include_directories(${name}_objects PRIVATE
    $<TARGET_PROPERTY:kalvento_deps_core,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:kalvento_deps_ui,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(${name}_objects PRIVATE ${ARG_LIBRARIES} kalvento_warnings)
  add_library(${name} ${kind} $<TARGET_OBJECTS:${name}_objects>)
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${KALVENTO_MODULE_OUTPUT_DIR})
  add_library(${name}_calls_check SHARED $<TARGET_OBJECTS:${name}_objects>)
  target_link_libraries(${name}_calls_check PRIVATE App ${ARG_LIBRARIES})
  if(NOT APPLE)
    target_link_options(${name}_calls_check PRIVATE -Wl,--no-undefined)
  else()
    target_link_options(${name} PRIVATE -undefined dynamic_lookup)
  endif()
  add_dependencies(${name} ${name}_calls_check)
endfunction()
