# The portable file-work core of the updater: CRC-32, the LZMA-alone decoder (LZMA SDK C
# sources from lzma-dev) and the binary patch applier. Built in every build.
set(TAVRO_LZMA_SDK /usr/include/lzma CACHE PATH "LZMA SDK C sources")

add_library(tvupdunpack STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Crc32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LzmaUnpack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BinaryPatch.cpp
  ${TAVRO_LZMA_SDK}/LzmaDec.c)
target_include_directories(tvupdunpack PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_include_directories(tvupdunpack PRIVATE ${TAVRO_LZMA_SDK})
target_link_libraries(tvupdunpack PUBLIC tvwin)
set_source_files_properties(${TAVRO_LZMA_SDK}/LzmaDec.c PROPERTIES COMPILE_OPTIONS "-w;-O2")

# The SDK encoder, for the publisher and for tests that make their own containers.
add_library(tvlzmapack STATIC
  ${CMAKE_CURRENT_LIST_DIR}/LzmaPack.cpp
  ${TAVRO_LZMA_SDK}/LzmaEnc.c
  ${TAVRO_LZMA_SDK}/LzFind.c)
target_include_directories(tvlzmapack PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_include_directories(tvlzmapack PRIVATE ${TAVRO_LZMA_SDK})
target_compile_definitions(tvlzmapack PRIVATE _7ZIP_ST)
set_source_files_properties(${TAVRO_LZMA_SDK}/LzmaEnc.c ${TAVRO_LZMA_SDK}/LzFind.c
  PROPERTIES COMPILE_OPTIONS "-w;-O2")

# The update-list reader and its records (portable: text in, records out; folder work and
# reporting through the seams of UpdateSelectionSettings.h).
add_library(tvupdlist STATIC
  ${CMAKE_CURRENT_LIST_DIR}/UpdateElement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateMessages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateNameMatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateListReader.cpp)
target_include_directories(tvupdlist PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tvupdlist PUBLIC tvlists tvwin)

# The Windows file side of an update session: selection, the transfer forms, the download
# target and the completion of compressed and patch transfers.
if(TAVRO_WINDOWS)
  add_library(tvupdfiles STATIC
    ${CMAKE_CURRENT_LIST_DIR}/UpdateFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Win32UpdatePlatform.cpp)
  target_include_directories(tvupdfiles PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(tvupdfiles PUBLIC tvupdlist tvupdunpack tvupdarea tvwin shell32 advapi32)
endif()
