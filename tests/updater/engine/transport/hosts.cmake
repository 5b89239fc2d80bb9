# Tests of the hosts-file check: the line rules on texts and files (natively and under Wine),
# and under Wine the prefix's own hosts file in the system folder. The lock keeps two programs
# from writing that file at once.
tavro_add_gtest(test_hosts
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TransportTestDoubles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_hosts_check.cpp
  LIBS tvupdhosts tvtestsupport
  RESOURCE_LOCK system_hosts_file)
