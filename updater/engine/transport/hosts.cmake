# The hosts-file redirection check and its once-per-run warning. The text check is portable;
# the system's hosts file path is found with Windows calls.
set(_tvhosts_sources ${CMAKE_CURRENT_LIST_DIR}/HostsCheck.cpp)
if(TAVRO_WINDOWS)
  list(APPEND _tvhosts_sources ${CMAKE_CURRENT_LIST_DIR}/HostsFileWin.cpp)
endif()
add_library(tvupdhosts STATIC ${_tvhosts_sources})
target_include_directories(tvupdhosts PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tvupdhosts PUBLIC tvupdlist tvupdshell tvwin)
