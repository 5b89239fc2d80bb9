# Tests of the reading of response headers (natively and under Wine).
tavro_add_gtest(test_response_headers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_response_headers.cpp
  LIBS tvupdheaders)
