# The installation of an update: placement of the fetched files, replacement of files in use
# (NT rename-aside and the 9x rename file), program runs, the download folder and the sweep.
# The trust anchors and the area's verified statement are handed in by the caller.
if(TAVRO_WINDOWS)
  add_library(tvupdinstall STATIC
    ${CMAKE_CURRENT_LIST_DIR}/DownloadFolder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FolderWork.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InstallHost.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InstallMessages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Placement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlacementDiagnostics.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProgramRunner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Redirection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReplacementJournal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RestartRenames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateInstaller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WinInitRenames.cpp)
  target_include_directories(tvupdinstall PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(tvupdinstall PUBLIC tvupdlist tvupdtargets tvupdarea tavro_signature_checks tvwin shell32
    advapi32 user32)
endif()
