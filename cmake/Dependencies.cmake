# Interface targets that carry third-party libraries and include folders.
# The static parts of App link these instead of each other, so App can take
# each part whole (whole-archive) without CMake seeing one library twice.
add_library(kalvento_deps_core INTERFACE)
target_include_directories(kalvento_deps_core INTERFACE
  ${CMAKE_SOURCE_DIR}/src
  ${CMAKE_SOURCE_DIR}/src/app/core
  ${CMAKE_BINARY_DIR}/generated)
# Qt SVG is not here: it comes with the kalvento_svg module, on the first
# picture drawn from its outlines.
target_link_libraries(kalvento_deps_core INTERFACE
  Qt6::Core Qt6::Gui Qt6::DBus ICU::i18n ICU::uc
  "$<IF:$<BOOL:$<TARGET_PROPERTY:KALVENTO_QCORO_HEADERS_ONLY>>,QCoro6::Coro,QCoro6::Core>"
  "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:KALVENTO_STORE_LIBS_INSIDE>>>:PkgConfig::SQLITE3;PkgConfig::SODIUM>")

# SQLite and libsodium from their static archives, for a target that sets
# KALVENTO_STORE_LIBS_INSIDE (App, and the program that loads it). As shared
# libraries each start had the loader look up some 1,800 of their own
# symbols through every library of the program before finding them in
# their own; inside App they are bound when it is linked. Their symbols stay
# App's own: nothing else in the process binds to this copy.
find_library(KALVENTO_SQLITE3_ARCHIVE NAMES libsqlite3.a HINTS ${SQLITE3_LIBRARY_DIRS} REQUIRED)
find_library(KALVENTO_SODIUM_ARCHIVE NAMES libsodium.a HINTS ${SODIUM_LIBRARY_DIRS} REQUIRED)
function(kalvento_link_for_a_lean_start target)
  # App awaits timers with its own helper (platform/async/timer_wait.h) and
  # uses only QCoro's headers: the program does not load QCoro's library.
  set_target_properties(${target} PROPERTIES KALVENTO_STORE_LIBS_INSIDE ON KALVENTO_QCORO_HEADERS_ONLY ON)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    find_package(Threads REQUIRED)
    target_link_libraries(${target} PRIVATE ${KALVENTO_SQLITE3_ARCHIVE} ${KALVENTO_SODIUM_ARCHIVE} Threads::Threads
      ${CMAKE_DL_LIBS} m)
    target_link_options(${target} PRIVATE "LINKER:--exclude-libs,libsqlite3.a:libsodium.a")
  endif()
endfunction()

add_library(kalvento_deps_ui INTERFACE)
target_include_directories(kalvento_deps_ui INTERFACE ${CMAKE_SOURCE_DIR}/src/app/ui)
target_link_libraries(kalvento_deps_ui INTERFACE
  kalvento_deps_core Qt6::Widgets Qt6::PrintSupport)
