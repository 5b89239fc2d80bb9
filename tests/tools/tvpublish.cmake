# Tests of the publisher (host build only).
if(NOT TAVRO_WINDOWS)
  tavro_add_gtest(test_tvpublish
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tvpublish.cpp
    LIBS tvpublishlib tvtestsupport)
  add_test(NAME host.tvpublish.BuildAndApplyFromTheCommandLine
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/tvpublish_cli.sh $<TARGET_FILE:tvpublish>)
endif()
