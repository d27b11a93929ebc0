# The Ninja pool for the heaviest compile units (generated API classes and
# the like): tools/build.sh sizes it from the free memory; a plain configure
# takes half the free memory at RELLIX_HEAVY_JOB_MB per job.
set(RELLIX_HEAVY_JOB_MB 1500 CACHE STRING "Memory one heavy compile unit may take (MB), for the pool's default size")
set(RELLIX_HEAVY_JOBS "" CACHE STRING "Jobs in the pool for heavy units (empty: from free memory)")
if(RELLIX_HEAVY_JOBS)
  set(_rellix_heavy ${RELLIX_HEAVY_JOBS})
else()
  cmake_host_system_information(RESULT _rellix_free_mb QUERY AVAILABLE_PHYSICAL_MEMORY)
  math(EXPR _rellix_heavy "${_rellix_free_mb} / 2 / ${RELLIX_HEAVY_JOB_MB}")
  if(_rellix_heavy LESS 1)
    set(_rellix_heavy 1)
  endif()
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS rellix_heavy=${_rellix_heavy})
