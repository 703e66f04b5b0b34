# The project's one version, for every program's --version, the module's
# package note and the Debian packages. CHANGELOG.md and git set it:
#
#   newest section "## X.Y.Z — DATE", and the commit carries the tag vX.Y.Z
#   (or the tree is no git checkout)                  X.Y.Z
#   newest section "## X.Y.Z — DATE", no such tag     X.Y.Z~dev+gCOMMIT
#   newest section "## Unreleased" above X.Y.Z        X.(Y+1).0~dev+gCOMMIT
# ("+gCOMMIT" only in a git checkout; "~" sorts before the release.)
#
# ILM_VERSION        that version
# ILM_VERSION_NUMBER its X.Y.Z alone, for what compares versions by numbers
#                    (the CMake package's version file)
# ILM_GIT_COMMIT     the full commit hash, empty outside git
# ilm_version        an interface library carrying the generated ilm_version.h
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md _ilm_sections REGEX "^## ")
list(GET _ilm_sections 0 _ilm_newest)
set(_ilm_release "")
foreach(section IN LISTS _ilm_sections)
  if(section MATCHES "^## ([0-9]+)\\.([0-9]+)\\.([0-9]+)( |$)")
    set(_ilm_release ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3})
    math(EXPR _ilm_next_minor "${CMAKE_MATCH_2} + 1")
    set(_ilm_next ${CMAKE_MATCH_1}.${_ilm_next_minor}.0)
    break()
  endif()
endforeach()
if(NOT _ilm_release)
  message(FATAL_ERROR "CHANGELOG.md has no release section (\"## X.Y.Z — DATE\")")
endif()

set(ILM_GIT_COMMIT "")
set(_ilm_tag "")
find_program(ILM_GIT git)
if(ILM_GIT AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  execute_process(COMMAND ${ILM_GIT} rev-parse HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE ILM_GIT_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${ILM_GIT} tag --points-at HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE _ilm_tag OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # A new commit or tag gives a new version: configure again then.
  foreach(ref HEAD logs/HEAD packed-refs)
    execute_process(COMMAND ${ILM_GIT} rev-parse --path-format=absolute --git-path ${ref}
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE path
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(path AND EXISTS ${path})
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    endif()
  endforeach()
endif()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/CHANGELOG.md)

string(REPLACE "\n" ";" _ilm_tags "${_ilm_tag}")
string(FIND "${_ilm_newest}" "## ${_ilm_release}" _ilm_release_on_top)
if(_ilm_release_on_top EQUAL 0)
  if(NOT ILM_GIT_COMMIT OR "v${_ilm_release}" IN_LIST _ilm_tags)
    set(ILM_VERSION ${_ilm_release})
  else()
    set(ILM_VERSION ${_ilm_release}~dev)
  endif()
  set(ILM_VERSION_NUMBER ${_ilm_release})
else()
  set(ILM_VERSION ${_ilm_next}~dev)
  set(ILM_VERSION_NUMBER ${_ilm_next})
endif()
if(ILM_VERSION MATCHES "~dev$" AND ILM_GIT_COMMIT)
  string(SUBSTRING ${ILM_GIT_COMMIT} 0 12 _ilm_short)
  string(APPEND ILM_VERSION +g${_ilm_short})
endif()
message(STATUS "impl_wsd_ilm version ${ILM_VERSION}")

set(ILM_VERSION_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/ilm_version.h.in ${ILM_VERSION_INCLUDE_DIR}/ilm_version.h @ONLY)
add_library(ilm_version INTERFACE)
target_include_directories(ilm_version INTERFACE ${ILM_VERSION_INCLUDE_DIR})

# ilm_add_package_note(TARGET PACKAGE): TARGET carries the systemd ELF
# package note (owner FDO, type FDO_PACKAGING_METADATA, in .note.package;
# `readelf --notes` shows it) naming PACKAGE, the version and the commit. The
# linker writes it: nothing is added to the dynamic symbol table.
function(ilm_add_package_note target package)
  set(note "{\"type\":\"deb\",\"os\":\"debian\",\"name\":\"${package}\",\"version\":\"${ILM_VERSION}\"")
  if(ILM_GIT_COMMIT)
    string(APPEND note ",\"commit\":\"${ILM_GIT_COMMIT}\"")
  endif()
  string(APPEND note "}")
  # -Xlinker, not -Wl: the note's commas must reach the linker unsplit.
  target_link_options(${target} PRIVATE "SHELL:-Xlinker '--package-metadata=${note}'")
endfunction()

# ilm_add_version_test(PROGRAM): a unit test that PROGRAM --version (under the
# cross build's emulator) exits 0 printing "PROGRAM (impl_wsd_ilm) VERSION".
function(ilm_add_version_test program)
  add_test(NAME version_${program}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program}
            -DEXPECTED=${PROJECT_NAME}\ ${ILM_VERSION}
            "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
            -P ${PROJECT_SOURCE_DIR}/cmake/check_version.cmake)
  set_tests_properties(version_${program} PROPERTIES LABELS unit TIMEOUT 60)
endfunction()
