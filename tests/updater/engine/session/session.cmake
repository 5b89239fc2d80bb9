# Tests of the update session: the pure rules and the watchdog (natively and under Wine).
tavro_add_gtest(test_session_rules
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_session_rules.cpp
  LIBS tvupdsessionrules)
