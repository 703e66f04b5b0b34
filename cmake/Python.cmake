# The build machine's Python, with lxml for schema/merge_wsdl.py.
# The distribution's Python first (scripts/deps.sh installs lxml for it);
# -DPython3_EXECUTABLE=... names another.
if(NOT DEFINED Python3_EXECUTABLE AND NOT DEFINED Python3_ROOT_DIR AND EXISTS /usr/bin/python3)
  set(Python3_ROOT_DIR /usr)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
execute_process(COMMAND ${Python3_EXECUTABLE} -c "import lxml.etree"
                RESULT_VARIABLE _lxml_missing OUTPUT_QUIET ERROR_QUIET)
if(_lxml_missing)
  message(FATAL_ERROR "${Python3_EXECUTABLE} cannot import lxml, which merge_wsdl.py needs: "
                      "install python3-lxml (Debian), or name another Python with -DPython3_EXECUTABLE=...")
endif()
