# Tests of the update session: the pure rules and the watchdog (natively and under Wine).
tavro_add_gtest(test_session_rules
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_session_rules.cpp
  LIBS tvupdsessionrules)

# Whole sessions under Wine against nginx (the tavro_http_servers fixture) serving areas that
# session_areas.sh publishes (tavro_session_areas fixture, which requires the servers).
if(TAVRO_TARGET STREQUAL "win64")
  get_filename_component(_host_build "${CMAKE_BINARY_DIR}/../host" ABSOLUTE)
  set(TAVRO_HOST_BUILD_DIR ${_host_build} CACHE PATH "The host build whose tools the tests run")
  tavro_add_area_fixture(session_areas ${CMAKE_CURRENT_LIST_DIR}/session_areas.sh)

  tavro_add_gtest(test_session_hosts
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_session_hosts.cpp
    LIBS tvupdsession tavro_signatures_dev tvtestsession)

  tavro_add_gtest(test_update_session
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_update_session.cpp
    LIBS tvupdsession tvupdannouncewin tavro_signatures_dev tvtestsession tvtestsupport
    RESOURCE_LOCK tavro_internet_settings
    FIXTURES tavro_http_servers tavro_session_areas)
  # The follow-up program is the installation tests' auxiliary program.
  target_compile_definitions(test_update_session PRIVATE
    TAVRO_HTTP_FIXTURE_DIR="${TAVRO_HTTP_FIXTURE_DIR}"
    TAVRO_AUX_PROGRAM="${CMAKE_CURRENT_BINARY_DIR}/installdata/auxprog-plain.exe")
  add_dependencies(test_update_session tavro_install_test_data)

  # A library with a version resource, named as the engine library, in a folder of its own.
  add_library(tvsession_versioned_engine SHARED
    ${CMAKE_CURRENT_LIST_DIR}/versioned/VersionedEngine.c
    ${CMAKE_CURRENT_LIST_DIR}/versioned/VersionedEngine.rc)
  set_target_properties(tvsession_versioned_engine PROPERTIES OUTPUT_NAME tavro32 PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/versioned_engine)
  target_link_options(tvsession_versioned_engine PRIVATE -static)
  add_dependencies(test_update_session tvsession_versioned_engine)
  target_compile_definitions(test_update_session PRIVATE
    TAVRO_VERSIONED_ENGINE_DIR="${CMAKE_CURRENT_BINARY_DIR}/versioned_engine")
endif()
