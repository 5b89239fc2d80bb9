# The HTTP transport of the updater: WinInet session owner, opening an update source (server or
# folder), DownloadFile behind the UpdateTransport seam, and the work-offline check. Windows
# builds only.
if(TAVRO_WINDOWS)
  add_library(tvupdhttp STATIC
    ${CMAKE_CURRENT_LIST_DIR}/InternetSession.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HttpTransport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OnlineCheck.cpp)
  target_include_directories(tvupdhttp PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(tvupdhttp PUBLIC tvupdfiles tvupdservers tvupdheaders tvwin wininet ws2_32
                        advapi32)
endif()
