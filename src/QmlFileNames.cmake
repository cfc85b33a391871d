# A QML module here serves its views flat, by file name (src/CMakeLists.txt, "The views"), so two
# views of one name in one module would be one resource. Qt stops at that only with "Attempt to
# add a custom rule to output …/<name>.qml.rule which already has a custom rule", naming neither
# file; this names both. Views of one name in two modules are apart (each module has its prefix).
function(wendelbrook_check_qml_file_names module)
  set(names "")
  set(files "")
  foreach(qml_file IN LISTS ARGN)
    get_filename_component(name "${qml_file}" NAME)
    list(FIND names "${name}" earlier)
    if(earlier GREATER -1)
      list(GET files ${earlier} first)
      message(FATAL_ERROR "src/${first} and src/${qml_file} are both ${name} in the QML module of "
        "${module}, which serves its views by file name alone: rename one")
    endif()
    list(APPEND names "${name}")
    list(APPEND files "${qml_file}")
  endforeach()
endfunction()

# Run as a script (the self-test in tests/CMakeLists.txt): checks MODULE's QML_FILES.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  wendelbrook_check_qml_file_names("${MODULE}" ${QML_FILES})
  message(STATUS "The views of ${MODULE} have names of their own")
endif()
