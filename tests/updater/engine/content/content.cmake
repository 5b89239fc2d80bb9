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

# Limits of the LZMA decoder against hostile containers, in a program of its own (the test
# measures the growth of the process's peak memory). Its fixture, 64 MiB of zero bytes, is
# compressed at build time.
set(_lzma_data ${CMAKE_CURRENT_BINARY_DIR}/lzmadata)
file(MAKE_DIRECTORY ${_lzma_data})
add_custom_command(OUTPUT ${_lzma_data}/zeros64m.lzma
  COMMAND sh -c "head -c 67108864 /dev/zero | xz --format=lzma --lzma1=preset=0 > zeros64m.lzma"
  WORKING_DIRECTORY ${_lzma_data} VERBATIM)
add_custom_target(tavro_lzma_limit_data ALL DEPENDS ${_lzma_data}/zeros64m.lzma)
tavro_add_gtest(test_lzma_limits
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_lzma_limits.cpp
  LIBS tvupdunpack tvtestsupport)
add_dependencies(test_lzma_limits tavro_lzma_limit_data)
if(TAVRO_WINDOWS)
  target_link_libraries(test_lzma_limits PRIVATE psapi)
endif()
