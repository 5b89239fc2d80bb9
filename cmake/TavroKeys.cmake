# Trust anchors of the updater's signature checks.
#
# The anchors come from one public anchor file (PEM: the text-signature DSA public key, the
# code-signing certificate, the two issuing authorities' certificates, the current and the
# next area public key; an area key absent from a maker's file is built in empty):
#   -DTAVRO_ANCHORS_FILE=path   the maker's own anchor file (release builds)
#   otherwise                   the development key set in TAVRO_DEVKEYS_DIR, generated when
#                               missing (shared by the builds of one tree; never committed)
# Sets TAVRO_ANCHORS_SOURCE (generated C++ source, compiled into the updater),
# TAVRO_DEV_ANCHORS_SOURCE (the same from the development key set, for tests),
# TAVRO_DEVKEYS_DIR and TAVRO_KEYTOOL (host program: "keygen DIR", "anchors PEM OUT",
# "sign-text|sign-list|sign-list-scrambled KEY IN OUT").
include_guard(GLOBAL)
# (Results are cache entries: the other folders that use them have scopes of their own.)

set(TAVRO_ANCHORS_FILE "" CACHE FILEPATH "Public anchor file of the maker (empty: development key set)")
if(CMAKE_BINARY_DIR MATCHES "^${CMAKE_SOURCE_DIR}/build/")
  set(_tavro_default_keys ${CMAKE_SOURCE_DIR}/build/devkeys)
else()
  set(_tavro_default_keys ${CMAKE_BINARY_DIR}/devkeys)
endif()
set(TAVRO_DEVKEYS_DIR ${_tavro_default_keys} CACHE PATH "Development key set (generated, private keys included)")

# The key tool runs here, so it is built with the host compiler even in the Windows builds.
find_program(TAVRO_HOST_CXX NAMES g++ c++ REQUIRED)
set(_tavro_keytool_sources ${CMAKE_SOURCE_DIR}/tools/tvsign/KeySet.cpp ${CMAKE_SOURCE_DIR}/tools/tvsign/TextSigner.cpp
  ${CMAKE_SOURCE_DIR}/tools/tvsign/tvkeys.cpp ${CMAKE_SOURCE_DIR}/updater/engine/signatures/ListScramble.cpp)
set(TAVRO_KEYTOOL ${CMAKE_BINARY_DIR}/keytool/tvkeys CACHE INTERNAL "host key tool")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_tavro_keytool_sources})
set(_tavro_rebuild FALSE)
if(NOT EXISTS ${TAVRO_KEYTOOL})
  set(_tavro_rebuild TRUE)
else()
  foreach(_s IN LISTS _tavro_keytool_sources ITEMS ${CMAKE_SOURCE_DIR}/tools/tvsign/KeySet.h
          ${CMAKE_SOURCE_DIR}/tools/tvsign/TextSigner.h)
    if(${_s} IS_NEWER_THAN ${TAVRO_KEYTOOL})
      set(_tavro_rebuild TRUE)
    endif()
  endforeach()
endif()
if(_tavro_rebuild)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/keytool)
  execute_process(
    COMMAND ${TAVRO_HOST_CXX} -std=c++17 -O1 -I${CMAKE_SOURCE_DIR}/updater/engine/signatures -o ${TAVRO_KEYTOOL}
            ${_tavro_keytool_sources} -lcrypto
    RESULT_VARIABLE _rc ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "building the key tool failed (libssl-dev missing?):\n${_err}")
  endif()
endif()

# The development key set always exists: the tests sign with it and check against it.
set(_tavro_dev_anchors ${TAVRO_DEVKEYS_DIR}/anchors.pem)
# A set made before the area keys existed is renewed whole (it is generated, never edited):
# its anchor file lacks the area keys the updater's built-in anchors now carry.
if(EXISTS ${_tavro_dev_anchors} AND NOT EXISTS ${TAVRO_DEVKEYS_DIR}/area-key.pem)
  message(STATUS "Tavro anchors: the development key set ${TAVRO_DEVKEYS_DIR} has no area keys; renewing it")
  file(REMOVE_RECURSE ${TAVRO_DEVKEYS_DIR})
endif()
if(NOT EXISTS ${_tavro_dev_anchors})
  # Made aside and moved in whole, so that a build never sees half a key set.
  string(RANDOM LENGTH 8 _tag)
  set(_tmp ${TAVRO_DEVKEYS_DIR}.tmp-${_tag})
  execute_process(COMMAND ${TAVRO_KEYTOOL} keygen ${_tmp} RESULT_VARIABLE _rc ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "generating the development key set failed:\n${_err}")
  endif()
  file(RENAME ${_tmp} ${TAVRO_DEVKEYS_DIR} RESULT _mv)
  if(NOT _mv EQUAL 0)
    file(REMOVE_RECURSE ${_tmp})
  endif()
endif()
if(TAVRO_ANCHORS_FILE)
  set(_tavro_anchors ${TAVRO_ANCHORS_FILE})
  message(STATUS "Tavro anchors: ${TAVRO_ANCHORS_FILE}")
else()
  set(_tavro_anchors ${_tavro_dev_anchors})
  message(STATUS "Tavro anchors: development key set ${TAVRO_DEVKEYS_DIR}")
endif()

set(TAVRO_ANCHORS_SOURCE ${CMAKE_BINARY_DIR}/generated/TavroAnchors.cpp CACHE INTERNAL "")
add_custom_command(
  OUTPUT ${TAVRO_ANCHORS_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${TAVRO_KEYTOOL} anchors ${_tavro_anchors} ${TAVRO_ANCHORS_SOURCE}
  DEPENDS ${_tavro_anchors} ${TAVRO_KEYTOOL}
  COMMENT "Generating the built-in trust anchors"
  VERBATIM)

# The development anchors on their own, for the tests (whatever the product carries).
set(TAVRO_DEV_ANCHORS_SOURCE ${CMAKE_BINARY_DIR}/generated/DevAnchors.cpp CACHE INTERNAL "")
add_custom_command(
  OUTPUT ${TAVRO_DEV_ANCHORS_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${TAVRO_KEYTOOL} anchors ${_tavro_dev_anchors} ${TAVRO_DEV_ANCHORS_SOURCE}
  DEPENDS ${_tavro_dev_anchors} ${TAVRO_KEYTOOL}
  COMMENT "Generating the development trust anchors"
  VERBATIM)
