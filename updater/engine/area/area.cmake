# The update-area statement (reading and verifying tavro32.area, its freshness rules) and the
# checks of fetched files against it: portable, built in every build. The built-in area keys
# come from tavro_signatures (or tavro_signatures_dev in the tests), linked after this library.
add_library(tvupdarea STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AreaStatement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ObjectCheck.cpp)
target_include_directories(tvupdarea PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tvupdarea PUBLIC tavro_signature_checks tvwin)
