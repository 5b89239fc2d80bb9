# Server lists and server choice: the effective connection values, the signed list files in
# their layouts, the geographic addresses, the random pick, the timestamp files. The portable
# core builds everywhere; the system answers come from Windows calls or their host stand-ins.
# The signature anchors come with the program: it links tavro_signature_checks, then
# tavro_signatures or tavro_signatures_dev (the anchors after the checks that need them).
set(_tvservers_platform ${CMAKE_CURRENT_LIST_DIR}/ServerListPlatformPosix.cpp)
if(TAVRO_WINDOWS)
  set(_tvservers_platform ${CMAKE_CURRENT_LIST_DIR}/ServerListPlatformWin.cpp)
endif()
add_library(tvupdservers STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ServerEntry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LocalFolderPath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IniSection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServerTimestamp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServerListParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServerList.cpp
  ${_tvservers_platform})
target_include_directories(tvupdservers PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tvupdservers PUBLIC tavro_signature_checks tvupdlist tvupdshell tvwin)
if(TAVRO_WINDOWS)
  target_link_libraries(tvupdservers PUBLIC ws2_32)
endif()
