# Tests of the base compiler tvbase (a program of the build machine: host build only).
if(NOT TAVRO_WINDOWS)
  tavro_add_gtest(test_tvbase SOURCES ${CMAKE_CURRENT_LIST_DIR}/tvbase/test_tvbase.cpp)
  target_include_directories(test_tvbase PRIVATE ${CMAKE_SOURCE_DIR}/engine)
  target_link_libraries(test_tvbase PRIVATE tvtestsupport)
  target_compile_definitions(test_tvbase PRIVATE TAVRO_TVBASE="$<TARGET_FILE:tvbase>")
  add_dependencies(test_tvbase tvbase)
endif()
