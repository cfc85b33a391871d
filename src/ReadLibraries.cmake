# The one reader of libraries.txt (its format is described at its top). src/CMakeLists.txt builds
# from what it reads and writes the same to <build>/src/libraries.json, which
# scripts/check-folder-includes.py reads: the build and the check cannot take a line two ways.
# A line it cannot read, a name listed twice, a library or program built on one not listed above
# it (so none builds on itself), or a folder listed twice stops it.
#
# As a script it writes the JSON of any table, as the check's self-test does with its own:
#   cmake -DTABLE=<libraries.txt> -DOUTPUT=<libraries.json> -P ReadLibraries.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# Sets WENDELBROOK_LIBRARIES, WENDELBROOK_PROGRAMS and, for each, WENDELBROOK_ON_<name> (what it
# builds on); WENDELBROOK_FOLDERS_<library> (folders of src/) and WENDELBROOK_SOURCE_<program>
# (its source file), in the caller's scope.
function(wendelbrook_read_libraries table)
  file(STRINGS "${table}" lines)
  set(libraries "")
  set(programs "")
  set(library "")
  set(folders_seen "")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    set(where "${table}:${number}")
    string(FIND "${line}" "#" comment)
    if(comment GREATER -1)
      string(SUBSTRING "${line}" 0 ${comment} line)
    endif()
    string(REGEX REPLACE "[ ]+$" "" line "${line}")
    if(line MATCHES "^library ([a-z_]+)( on ([a-z_ ]+))?$")
      set(library "${CMAKE_MATCH_1}")
      if(library IN_LIST libraries OR library IN_LIST programs)
        message(FATAL_ERROR "${where}: ${library} is listed twice")
      endif()
      list(APPEND libraries "${library}")
      separate_arguments(on_${library} UNIX_COMMAND "${CMAKE_MATCH_3}")
      set(folders_${library} "")
    elseif(line MATCHES "^program ([a-z-]+) ([A-Za-z_]+\\.cpp) on ([a-z_ ]+)$")
      set(library "")
      set(program "${CMAKE_MATCH_1}")
      if(program IN_LIST programs OR program IN_LIST libraries)
        message(FATAL_ERROR "${where}: ${program} is listed twice")
      endif()
      list(APPEND programs "${program}")
      set(source_${program} "${CMAKE_MATCH_2}")
      separate_arguments(on_${program} UNIX_COMMAND "${CMAKE_MATCH_3}")
    elseif(line MATCHES "^[ ]+[^ ]" AND library)
      separate_arguments(folders UNIX_COMMAND "${line}")
      foreach(folder IN LISTS folders)
        if(NOT folder MATCHES "^[A-Za-z0-9_]+(/[A-Za-z0-9_]+)*$")
          message(FATAL_ERROR "${where}: \"${folder}\" is not a folder of src/ (Name or Name/Sub, no ./, ../ or end /)")
        endif()
        if(DEFINED owner_${folder})
          message(FATAL_ERROR "${where}: ${folder}/ is listed for ${owner_${folder}} and for ${library}")
        endif()
        set(owner_${folder} "${library}")
      endforeach()
      list(APPEND folders_${library} ${folders})
    elseif(line)
      message(FATAL_ERROR "${where}: cannot read \"${line}\"")
    endif()
  endforeach()

  # What each builds on is listed above it, so no library builds on itself, even through others.
  set(listed "")
  foreach(name IN LISTS libraries programs)
    foreach(other IN LISTS on_${name})
      if(NOT other IN_LIST libraries)
        message(FATAL_ERROR "${table}: ${name} builds on ${other}, which is no library")
      endif()
      if(NOT other IN_LIST listed)
        message(FATAL_ERROR "${table}: ${name} builds on ${other}, which is listed after it")
      endif()
    endforeach()
    list(APPEND listed "${name}")
  endforeach()

  set(WENDELBROOK_LIBRARIES "${libraries}" PARENT_SCOPE)
  set(WENDELBROOK_PROGRAMS "${programs}" PARENT_SCOPE)
  foreach(library IN LISTS libraries)
    set(WENDELBROOK_ON_${library} "${on_${library}}" PARENT_SCOPE)
    set(WENDELBROOK_FOLDERS_${library} "${folders_${library}}" PARENT_SCOPE)
  endforeach()
  foreach(program IN LISTS programs)
    set(WENDELBROOK_ON_${program} "${on_${program}}" PARENT_SCOPE)
    set(WENDELBROOK_SOURCE_${program} "${source_${program}}" PARENT_SCOPE)
  endforeach()
endfunction()

# Writes what wendelbrook_read_libraries read of `table` to `output`:
#   {"sha256": <of the table's text>,
#    "libraries": [{"name": ..., "on": [...], "folders": [...]}...],
#    "programs": [{"name": ..., "source": ..., "on": [...]}...]}
# The digest tells the check a table edited since. Every name and folder was matched above
# without quotes or backslashes: they go in as they are.
function(wendelbrook_write_libraries table output)
  file(SHA256 "${table}" digest)
  set(entries "")
  foreach(library IN LISTS WENDELBROOK_LIBRARIES)
    wendelbrook_json_words(on ${WENDELBROOK_ON_${library}})
    wendelbrook_json_words(folders ${WENDELBROOK_FOLDERS_${library}})
    list(APPEND entries "{\"name\": \"${library}\", \"on\": ${on}, \"folders\": ${folders}}")
  endforeach()
  list(JOIN entries ",\n  " libraries)
  set(entries "")
  foreach(program IN LISTS WENDELBROOK_PROGRAMS)
    wendelbrook_json_words(on ${WENDELBROOK_ON_${program}})
    list(APPEND entries
         "{\"name\": \"${program}\", \"source\": \"${WENDELBROOK_SOURCE_${program}}\", \"on\": ${on}}")
  endforeach()
  list(JOIN entries ",\n  " programs)
  file(CONFIGURE OUTPUT "${output}" CONTENT
       "{\"sha256\": \"${digest}\",\n \"libraries\": [\n  ${libraries}],\n \"programs\": [\n  ${programs}]}\n" @ONLY)
endfunction()

function(wendelbrook_json_words variable)
  list(TRANSFORM ARGN PREPEND "\"")
  list(TRANSFORM ARGN APPEND "\"")
  list(JOIN ARGN ", " words)
  set(${variable} "[${words}]" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT TABLE OR NOT OUTPUT)
    message(FATAL_ERROR "usage: cmake -DTABLE=<libraries.txt> -DOUTPUT=<libraries.json> -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  wendelbrook_read_libraries("${TABLE}")
  wendelbrook_write_libraries("${TABLE}" "${OUTPUT}")
endif()
