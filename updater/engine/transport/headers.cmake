# The reading of HTTP response headers for the transport and the validator store of partial
# downloads: portable, so that they are tested natively and fuzzed as well as used by the
# WinInet transport.
add_library(tvupdheaders STATIC ${CMAKE_CURRENT_LIST_DIR}/ResponseHeaders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RangeValidator.cpp)
target_include_directories(tvupdheaders PUBLIC ${CMAKE_CURRENT_LIST_DIR})
