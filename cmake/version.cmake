# The tree's one version, by the rule the packaging follows too
# (scripts/version.py): the project's VERSION once CHANGELOG.md dates it,
# else the development version the packages carry. Sets
#   CINDREL_VERSION          the name every program, page and package says
#                            ("1.2.0" or "1.2.0-dev")
#   CINDREL_VERSION_WINDOWS  its four numbers for Windows' version blocks
#   CINDREL_VERSION_RELEASED TRUE for a release, FALSE for a development build
# Editing CHANGELOG.md or the rule configures the build again.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_cindrel_version_rule ${PROJECT_SOURCE_DIR}/scripts/version.py)
set(_cindrel_changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${_cindrel_version_rule} ${_cindrel_changelog})
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${_cindrel_version_rule} ${PROJECT_VERSION} ${_cindrel_changelog}
  OUTPUT_VARIABLE _cindrel_version OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_VARIABLE _cindrel_version_error ERROR_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE _cindrel_version_result)
if(NOT _cindrel_version_result EQUAL 0)
  message(FATAL_ERROR "${_cindrel_version_error}")
endif()
list(POP_FRONT _cindrel_version CINDREL_VERSION)
set(CINDREL_VERSION_WINDOWS ${_cindrel_version})
if(CINDREL_VERSION MATCHES "-dev$")
  set(CINDREL_VERSION_RELEASED FALSE)
else()
  set(CINDREL_VERSION_RELEASED TRUE)
endif()
list(JOIN _cindrel_version "." _cindrel_version)
message(STATUS "Cindrel ${CINDREL_VERSION} (Windows ${_cindrel_version})")
