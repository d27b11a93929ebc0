# The component table (cmake/components.txt) as the build sees it, and the
# map from targets to folders that tools/check_layers.py needs to read
# CMake's link graph.

# rellix_read_components(<table> <out-var>)
# Sets <out-var> to the component folders of the table in its order, leaving
# out the test-only rows ("*").
function(rellix_read_components table out)
  file(STRINGS ${table} lines)
  set(components)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(NOT line MATCHES "^([^: ]+):(.*)$")
      message(FATAL_ERROR "${table}: not a '<folder>: <uses> ...' row: ${line}")
    endif()
    set(folder ${CMAKE_MATCH_1})
    string(STRIP "${CMAKE_MATCH_2}" uses)
    if(NOT uses STREQUAL "*")
      list(APPEND components ${folder})
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  set(${out} ${components} PARENT_SCOPE)
endfunction()

function(_rellix_collect_targets dir var)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
  set(text "${${var}}")
  foreach(target IN LISTS targets)
    string(APPEND text "${target}\t${rel}\n")
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _rellix_collect_targets(${sub} text)
  endforeach()
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# rellix_write_target_folders()
# Call last in the top-level CMakeLists.txt: writes "<target>\t<folder>" for
# every target to rellix-target-folders.txt in the build folder.
function(rellix_write_target_folders)
  set(text "")
  _rellix_collect_targets(${CMAKE_SOURCE_DIR} text)
  file(WRITE ${CMAKE_BINARY_DIR}/rellix-target-folders.txt "${text}")
endfunction()
