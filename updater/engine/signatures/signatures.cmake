# Signature checks of the updater: signed texts (DSA over SHA-1), signed programs
# (PE certificate table, PKCS #7, RSA) and the RSA/SHA-256 check of area statements, with the built-in anchors generated at build time.
include(${CMAKE_SOURCE_DIR}/cmake/TavroKeys.cmake)

set(TAVRO_SIGNATURE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Sha1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sha1Accelerated.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShaExtensions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sha256.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sha256Accelerated.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Montgomery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DsaVerify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextSignature.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Asn1Reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RsaVerify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileSignature.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MappedFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SignatureTrace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ListScramble.cpp
  CACHE INTERNAL "sources of the signature checks (also built by the fuzzers)")

# The checks without anchors (tests and fuzzers hand in their own), then with the built-in ones.
add_library(tavro_signature_checks STATIC ${TAVRO_SIGNATURE_SOURCES})
target_include_directories(tavro_signature_checks PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tavro_signature_checks PUBLIC tvwin)
target_compile_options(tavro_signature_checks PRIVATE -O2)

# The generated source also defines the area keys (tvarea::BuiltInAreaKeys, declared with
# the statement of the area folder).
set(TAVRO_AREA_INCLUDE_DIR ${CMAKE_SOURCE_DIR}/updater/engine/area CACHE INTERNAL "")
add_library(tavro_signatures STATIC ${TAVRO_ANCHORS_SOURCE})
target_link_libraries(tavro_signatures PUBLIC tavro_signature_checks)
target_include_directories(tavro_signatures PRIVATE ${TAVRO_AREA_INCLUDE_DIR})

# The development anchors, for tests and benchmarks that sign with the development key set.
add_library(tavro_signatures_dev STATIC ${TAVRO_DEV_ANCHORS_SOURCE})
target_link_libraries(tavro_signatures_dev PUBLIC tavro_signature_checks)
target_include_directories(tavro_signatures_dev PRIVATE ${TAVRO_AREA_INCLUDE_DIR})
