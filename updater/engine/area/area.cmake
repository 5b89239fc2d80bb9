# The signed statement of an update area and the checks of fetched objects against it
# (portable; every build).
add_library(tvupdarea STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ObjectCheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AreaAdmission.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReleaseRecord.cpp)
target_include_directories(tvupdarea PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tvupdarea PUBLIC tavro_signature_checks tvwin)
