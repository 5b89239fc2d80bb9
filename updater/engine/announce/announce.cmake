# The new-version announcement: the portable reading and decisions (every build), and the
# check with its window, registry values and installer step (Windows builds).
add_library(tvupdannounce STATIC ${CMAKE_CURRENT_LIST_DIR}/Announcement.cpp)
target_include_directories(tvupdannounce PUBLIC ${CMAKE_CURRENT_LIST_DIR})
