# Man pages of the installed programs, made from each one's --help (and
# --version) with help2man and installed, gzip'd without name or time
# (gzip -n), in the component that installs the program. The page's date
# is SOURCE_DATE_EPOCH's when set. A cross build runs the programs under
# its emulator. Another program: one more ilm_man_page() line at the end.
set(_ilm_man_default ON)
if(ILM_SANITIZE OR ILM_FUZZ OR (CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR))
  set(_ilm_man_default OFF)
endif()
option(ILM_MAN_PAGES "Make and install the programs' man pages (help2man)" ${_ilm_man_default})
if(NOT ILM_MAN_PAGES)
  return()
endif()
find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)
set(ILM_MAN_DIR ${CMAKE_BINARY_DIR}/man)
add_custom_target(man_pages ALL)

# ilm_man_page(PROGRAM NAME "what it does" [SECTION n] [COMPONENT c]
#              [SCRIPT path] [VERSION_STRING v])
# PROGRAM is a target, or with SCRIPT a script run as it is. VERSION_STRING
# stands in for a program without --version.
function(ilm_man_page program)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;SECTION;COMPONENT;SCRIPT;VERSION_STRING" "")
  if(NOT arg_SECTION)
    set(arg_SECTION 1)
  endif()
  if(NOT arg_COMPONENT)
    set(arg_COMPONENT devkit)
  endif()
  if(NOT arg_SCRIPT AND NOT TARGET ${program})
    return()  # not built here (ilm-console without libsoup in the sysroot)
  endif()
  if(arg_SCRIPT)
    set(command ${arg_SCRIPT})
    set(depends ${arg_SCRIPT})
  else()
    set(command ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${program}>)
    set(depends ${program})
  endif()
  # help2man names the page after what it runs: a wrapper called PROGRAM.
  set(wrapper ${ILM_MAN_DIR}/bin/${program})
  list(JOIN command "\" \"" quoted)
  file(GENERATE OUTPUT ${wrapper} CONTENT "#!/bin/sh\nexec \"${quoted}\" \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(page ${ILM_MAN_DIR}/${program}.${arg_SECTION})
  set(version_option)
  if(arg_VERSION_STRING)
    set(version_option --version-string=${arg_VERSION_STRING})
  endif()
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${HELP2MAN} --no-info --section=${arg_SECTION}
            --name=${arg_NAME} ${version_option} --output=${page} ${wrapper}
    COMMAND ${GZIP} -9nf ${page}
    DEPENDS ${depends} ${wrapper}
    COMMENT "Man page ${program}(${arg_SECTION})" VERBATIM)
  add_custom_target(man_${program} DEPENDS ${page}.gz)
  add_dependencies(man_pages man_${program})
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${arg_SECTION} COMPONENT ${arg_COMPONENT})
endfunction()

ilm_man_page(wsd-host NAME "development web-service host for the light service module")
ilm_man_page(plain-host NAME "plain development host of the light service module")
ilm_man_page(ilmctl NAME "call one operation of the light service")
ilm_man_page(ilm-console NAME "browser console of the development camera")
ilm_man_page(lightcontrold NAME "light-control daemon stand-in")
ilm_man_page(camera-services NAME "the camera's D-Bus services, stand-in")
ilm_man_page(paramctl NAME "read and change the device parameter store")
ilm_man_page(camera-up NAME "start the camera platform's stand-ins on a private D-Bus"
             SCRIPT ${PROJECT_SOURCE_DIR}/standins/camera-up/camera-up VERSION_STRING "camera-up (${PROJECT_NAME}) ${ILM_VERSION}")
