# Tests of the portable file-work core: CRC-32, LZMA unpacking, binary patches.
tavro_add_gtest(test_updunpack
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_crc32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_lzma_unpack.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_binary_patch.cpp
  LIBS tvupdunpack tvlzmapack tvtestsupport)

# Tests of the update-list reader (portable core).
tavro_add_gtest(test_updlist
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_update_list.cpp
  LIBS tvupdlist)

# Tests of the Windows file side (run under Wine in the win64 build).
if(TAVRO_WINDOWS)
  tavro_add_gtest(test_updfiles
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_update_files.cpp
    LIBS tvupdfiles tvlzmapack tvtestsupport)
endif()
