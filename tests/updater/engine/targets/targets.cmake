# Tests of the target rules of an update (portable; host and Wine).
tavro_add_gtest(test_updtargets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_target_rules.cpp
  LIBS tvupdtargets)
