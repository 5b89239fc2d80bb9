# Tests of the new-version announcement: the reading and decisions on texts (natively and
# under Wine).
tavro_add_gtest(test_announcement
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_announcement.cpp
  LIBS tvupdannounce)
