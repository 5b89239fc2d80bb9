# Tests of the update-area statement and the object checks (host build: they sign with
# OpenSSL through the maker's area signer and the development key set).
if(TAVRO_WINDOWS)
  return()
endif()
tavro_add_gtest(test_area
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_area_statement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_object_check.cpp
  LIBS tvareasign tvupdarea tavro_signatures_dev tvtestsupport)
target_compile_definitions(test_area PRIVATE TAVRO_TEST_DEVKEYS="${TAVRO_DEVKEYS_DIR}")
