# What LeakSanitizer leaves unreported in one program: the lists named (<list>.supp beside this
# file), compiled into that program, where the runtime reads them as the program's own
# (__lsan_default_suppressions, found only among the program's dynamic symbols). A list given
# to every program at once (LSAN_OPTIONS) would hide in all of them what only one needs, and a
# program started by another inherits its environment but not its compiled-in list.
function(wendelbrook_leak_suppressions target)
  set(suppressions "")
  foreach(list IN LISTS ARGN)
    set(list_file "${WENDELBROOK_SANITIZERS_DIR}/${list}.supp")
    file(READ "${list_file}" content)
    string(APPEND suppressions "${content}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${list_file}")
  endforeach()
  set(source "${CMAKE_CURRENT_BINARY_DIR}/leak_suppressions/${target}.cpp")
  set(content "extern \"C\" const char *__lsan_default_suppressions()\n{\n    return R\"suppressions(${suppressions})suppressions\";\n}\n")
  file(CONFIGURE OUTPUT "${source}" CONTENT "${content}" @ONLY)
  set_source_files_properties("${source}" PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
  target_sources(${target} PRIVATE "${source}")
  target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=__lsan_default_suppressions")
endfunction()
set(WENDELBROOK_SANITIZERS_DIR "${CMAKE_CURRENT_LIST_DIR}")
