# The files tools/ktl-api-gen makes from the social network's API
# description, named at configure time: the generator cuts its .cpp files by
# estimated compile cost (a new api.json or generator reconfigures).
# Included by ApiClient (which compiles them) and by the generator's own
# target here, so that both name the same files.
set(vexo_api_description ${CMAKE_SOURCE_DIR}/ApiClient/VexoApi/api.json)
set(vexo_api_generator ${CMAKE_SOURCE_DIR}/tools/ktl-api-gen/generate_api.py)
set(vexo_api_out ${CMAKE_BINARY_DIR}/generated/ApiClient/VexoApi)
set(vexo_api_unit_budget 3000)
execute_process(
  COMMAND /usr/bin/python3 ${vexo_api_generator} --api ${vexo_api_description}
          --unit-budget ${vexo_api_unit_budget} --list-outputs
  OUTPUT_VARIABLE vexo_api_names
  RESULT_VARIABLE vexo_api_listed
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT vexo_api_listed EQUAL 0)
  message(FATAL_ERROR "tools/ktl-api-gen could not list its outputs")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vexo_api_description} ${vexo_api_generator})
string(REPLACE "\n" ";" vexo_api_names "${vexo_api_names}")
set(vexo_api_outputs)
foreach(name IN LISTS vexo_api_names)
  list(APPEND vexo_api_outputs ${vexo_api_out}/${name})
endforeach()
