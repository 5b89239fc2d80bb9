# Tests of the reading of response headers and of the validator store of partial downloads
# (natively and under Wine).
tavro_add_gtest(test_response_headers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_response_headers.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_range_validator.cpp
  LIBS tvupdheaders tvtestsupport)
