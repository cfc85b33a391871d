# Writes the version script that decides what the executable exports: the symbols the modules
# leave undefined, which they take from the executable when they are loaded, and the GNU unique
# symbols they define (static variables of inline functions and templates, such as a type's
# meta-type id), of which the process must keep one copy. Everything else is local; a listed
# name the executable does not define is ignored by the linker.
#
#   cmake -P executable-exports.cmake <nm> <script to write> <module>...
#
# The script is rewritten only when its text changes, so that the executable is linked again
# only when what the modules take changed.
if(CMAKE_ARGC LESS 6)
  message(FATAL_ERROR "usage: cmake -P executable-exports.cmake <nm> <script> <module>...")
endif()
set(nm "${CMAKE_ARGV3}")
set(script "${CMAKE_ARGV4}")
math(EXPR last "${CMAKE_ARGC} - 1")

set(names "")
foreach(index RANGE 5 ${last})
  set(module "${CMAKE_ARGV${index}}")
  execute_process(COMMAND "${nm}" --dynamic --format=posix "${module}"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${nm} could not read ${module}")
  endif()
  # One "name type [value size]" line a symbol; a versioned name reads "name@VERSION". Taken:
  # the undefined (U, and w or v when weak) and the GNU unique (u).
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ @]+)[^ ]* ([Uwvu])( |$)")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)

set(text "{\n  global:\n")
foreach(name IN LISTS names)
  string(APPEND text "    \"${name}\";\n")
endforeach()
string(APPEND text "  local: *;\n};\n")

set(old_text "")
if(EXISTS "${script}")
  file(READ "${script}" old_text)
endif()
if(NOT old_text STREQUAL text)
  file(WRITE "${script}" "${text}")
endif()
