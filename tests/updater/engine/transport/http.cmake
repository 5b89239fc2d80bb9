# Tests of the HTTP transport under Wine against nginx and tinyproxy (started by the
# tavro_http_servers fixture of tests/support) and the project's own fault server.
if(TAVRO_WINDOWS)
  tavro_add_gtest(test_http_transport
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/test_http_transfers.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_http_faults.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_update_source.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_signed_transfers.cpp
    LIBS tvupdhttp tvupdshell tvlzmapack tvtestsupport
    RESOURCE_LOCK tavro_internet_settings
    PROPERTIES FIXTURES_REQUIRED tavro_http_servers)
  target_compile_definitions(test_http_transport PRIVATE
    TAVRO_HTTP_FIXTURE_DIR="${TAVRO_HTTP_FIXTURE_DIR}")
endif()
