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
  QCoro6::Core
  PkgConfig::SQLITE3 PkgConfig::SODIUM)

add_library(kalvento_deps_ui INTERFACE)
target_include_directories(kalvento_deps_ui INTERFACE ${CMAKE_SOURCE_DIR}/src/app/ui)
target_link_libraries(kalvento_deps_ui INTERFACE
  kalvento_deps_core Qt6::Widgets Qt6::PrintSupport)
