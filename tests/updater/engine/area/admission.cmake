# Tests of what the session decides on an area's statement and of the release record (natively
# and under Wine).
tavro_add_gtest(test_area_admission
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_release_record.cpp
  LIBS tvupdarea tavro_signatures_dev tvtestsupport)
