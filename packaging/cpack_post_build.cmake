# Run by cpack after it made the packages (CPACK_POST_BUILD_SCRIPTS): the
# -dbgsym packages made whole (finish_dbgsym.sh), their file times
# SOURCE_DATE_EPOCH, else the commit's time.
set(ddebs ${CPACK_PACKAGE_FILES})
list(FILTER ddebs INCLUDE REGEX "\\.ddeb$")
if(ddebs)
  if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} ${CPACK_ILM_SOURCE_DATE_EPOCH})
  endif()
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/finish_dbgsym.sh ${ddebs} COMMAND_ERROR_IS_FATAL ANY)
endif()
