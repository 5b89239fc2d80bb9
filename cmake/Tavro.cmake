# Build-wide settings and helpers shared by every module.
#
#   TAVRO_TARGET    host | win32 | win64
#   TAVRO_WINDOWS   ON in the two Windows builds
#   tavro_add_gtest(NAME SOURCES ... [LIBS ...] [RESOURCE_LOCK name...] [FIXTURES name...]
#                   [PROPERTIES ...])
#                   a GoogleTest program;
#                   run by CTest in host (natively) and win64 (under Wine); compiled only in
#                   win32. RESOURCE_LOCK keeps its cases from running beside other holders of
#                   the same locks (machine-wide state such as registrations); FIXTURES are
#                   the CTest fixtures every case requires. PROPERTIES are more CTest
#                   properties of every case, single values only (ENVIRONMENT, TIMEOUT...).
#   tavro_add_subfolders()      adds every subfolder with a CMakeLists.txt (tools, bench, fuzz)
#   tavro_include_fragments()   includes every *.cmake file of the current source folder, so
#                   that a folder shared by several components needs no shared list
#   tavro_include_concept_fragments()
#                   the same over every subfolder of the current source folder (one subfolder
#                   per concept, each *.cmake in it one component)

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

if(WIN32)
  set(TAVRO_WINDOWS ON)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(TAVRO_TARGET win64)
  else()
    set(TAVRO_TARGET win32)
  endif()
else()
  set(TAVRO_WINDOWS OFF)
  set(TAVRO_TARGET host)
endif()
message(STATUS "Tavro build: ${TAVRO_TARGET}")

add_compile_options(-Wall -Wextra)

if(TAVRO_WINDOWS)
  # Programs carry their run time with them: no libstdc++/libgcc/winpthread DLLs to find.
  add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)
  add_link_options(-static -static-libgcc -static-libstdc++)
else()
  option(TAVRO_SANITIZE "Build the host modules with AddressSanitizer and UBSan" ON)
  if(TAVRO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
  endif()
endif()

# Win64 programs run under Wine in a private prefix inside the build folder.
if(TAVRO_TARGET STREQUAL "win64")
  set(TAVRO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine.sh run ${TAVRO_WINEPREFIX})
endif()

# GoogleTest from the Debian source package, built once per build folder.
set(TAVRO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
if(NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${TAVRO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(t gtest gtest_main gmock gmock_main)
    if(TARGET ${t})
      target_compile_options(${t} PRIVATE -w)
    endif()
  endforeach()
endif()
include(GoogleTest)

function(tavro_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES;RESOURCE_LOCK;FIXTURES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gmock gtest_main)
  if(TAVRO_TARGET STREQUAL "win32")
    return()   # compiled and inspected, never run: this machine cannot execute 32-bit code
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${TAVRO_TARGET}."
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
  _tavro_gtest_list_properties(${name} "${T_RESOURCE_LOCK}" "${T_FIXTURES}")
endfunction()

# Locks and fixtures of every discovered case. The discovery's PROPERTIES cannot carry list
# values (their separators split them), so they go to a file that CTest reads after the
# discovery's own list of cases.
function(_tavro_gtest_list_properties name locks fixtures)
  if(NOT locks AND NOT fixtures)
    return()
  endif()
  set(_props ${CMAKE_CURRENT_BINARY_DIR}/${name}_list_properties.cmake)
  set(_set)
  if(locks)
    string(APPEND _set " RESOURCE_LOCK \"${locks}\"")
  endif()
  if(fixtures)
    string(APPEND _set " FIXTURES_REQUIRED \"${fixtures}\"")
  endif()
  file(WRITE ${_props} "if(${name}_TESTS)
  set_tests_properties(\${${name}_TESTS} PROPERTIES${_set})
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_props})
endfunction()

# Adds every subfolder of the current source folder that has a CMakeLists.txt: each one is a
# program or component of its own (tools/, bench/, fuzz/).
macro(tavro_add_subfolders)
  file(GLOB _tavro_subdirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _tavro_subdirs)
  foreach(_tavro_subdir IN LISTS _tavro_subdirs)
    if(IS_DIRECTORY ${_tavro_subdir} AND EXISTS ${_tavro_subdir}/CMakeLists.txt)
      add_subdirectory(${_tavro_subdir})
    endif()
  endforeach()
endmacro()

macro(tavro_include_concept_fragments)
  file(GLOB _tavro_fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cmake)
  list(SORT _tavro_fragments)
  foreach(_tavro_fragment IN LISTS _tavro_fragments)
    include(${_tavro_fragment})
  endforeach()
endmacro()

macro(tavro_include_fragments)
  file(GLOB _tavro_fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _tavro_fragments)
  foreach(_tavro_fragment IN LISTS _tavro_fragments)
    include(${_tavro_fragment})
  endforeach()
endmacro()
