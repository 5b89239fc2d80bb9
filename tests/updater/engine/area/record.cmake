# The release record of the update folder (natively and under Wine).
tavro_add_gtest(test_release_record
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_release_record.cpp
  LIBS tvupdarea tavro_signatures_dev tvtestsupport)
