# The reading of HTTP response headers for the transport: portable, so that it is tested
# natively and fuzzed as well as used by the WinInet transport.
add_library(tvupdheaders STATIC ${CMAKE_CURRENT_LIST_DIR}/ResponseHeaders.cpp)
target_include_directories(tvupdheaders PUBLIC ${CMAKE_CURRENT_LIST_DIR})
