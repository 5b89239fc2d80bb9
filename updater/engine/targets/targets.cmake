# The rules on where an update may write and delete (portable, built in every build).
add_library(tvupdtargets STATIC ${CMAKE_CURRENT_LIST_DIR}/TargetRules.cpp)
target_include_directories(tvupdtargets PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tvupdtargets PUBLIC tvwin)
