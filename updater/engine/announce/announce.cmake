# The new-version announcement: the portable reading and decisions (every build), and the
# check with its window, registry values and installer step (Windows builds; the window's
# dialog resource is the object library tvupdannounce_resources, linked by the program and
# the tests).
add_library(tvupdannounce STATIC ${CMAKE_CURRENT_LIST_DIR}/Announcement.cpp)
target_include_directories(tvupdannounce PUBLIC ${CMAKE_CURRENT_LIST_DIR})
if(TAVRO_WINDOWS)
  add_library(tvupdannouncewin STATIC
    ${CMAKE_CURRENT_LIST_DIR}/CheckNewVersion.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AnnouncementWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AnnouncedInstaller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProgramAnnouncement.cpp)
  target_link_libraries(tvupdannouncewin PUBLIC tvupdannounce tvupddialogs tvupdinstall
    tvupdshell tavro_signature_checks tvwin shell32 user32 gdi32 advapi32)
  add_library(tvupdannounce_resources OBJECT ${CMAKE_CURRENT_LIST_DIR}/Announcement.rc)
  target_compile_options(tvupdannounce_resources PRIVATE
    $<$<COMPILE_LANGUAGE:RC>:-I${CMAKE_CURRENT_LIST_DIR}>)
endif()
