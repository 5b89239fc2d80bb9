# Tests of the new-version announcement: the reading and decisions on texts (natively and
# under Wine); under Wine the check on signed files (signed at build time with the development
# key set), the settings values, the installer step with the installation tests' signed and
# foreign-signed programs, and the window on the test display with its screenshot.
tavro_add_gtest(test_announcement
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_announcement.cpp
  LIBS tvupdannounce)
if(NOT TAVRO_WINDOWS)
  return()
endif()

set(_ann_out ${CMAKE_CURRENT_BINARY_DIR}/announcedata)
file(MAKE_DIRECTORY ${_ann_out})
set(_ann_files)
foreach(name valid golst emptyline nothing)
  add_custom_command(OUTPUT ${_ann_out}/${name}.flg
    COMMAND ${TAVRO_KEYTOOL} sign-text ${TAVRO_DEVKEYS_DIR}/text-key.pem
            ${CMAKE_CURRENT_LIST_DIR}/data/${name}.src ${_ann_out}/${name}.flg
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/data/${name}.src ${TAVRO_KEYTOOL} VERBATIM)
  list(APPEND _ann_files ${_ann_out}/${name}.flg)
endforeach()
add_custom_target(tavro_announce_test_data ALL DEPENDS ${_ann_files})

tavro_add_gtest(test_check_new_version
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_check_new_version.cpp
  LIBS tvupdannouncewin tvtestsupport tavro_signature_checks tavro_signatures_dev
  RESOURCE_LOCK tavro_announce_registry)
target_compile_definitions(test_check_new_version PRIVATE
  TAVRO_ANNOUNCE_DATA="${_ann_out}"
  TAVRO_INSTALL_DATA="${CMAKE_CURRENT_BINARY_DIR}/installdata")
add_dependencies(test_check_new_version tavro_announce_test_data tavro_install_test_data)

tavro_add_gtest(test_announcement_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_announcement_window.cpp
    $<TARGET_OBJECTS:tvupdannounce_resources>
  LIBS tvupdannouncewin tvupdshell tvtestsupport tavro_signature_checks tavro_signatures_dev
  RESOURCE_LOCK tavro_display
  PROPERTIES FIXTURES_REQUIRED tavro_display ENVIRONMENT DISPLAY=${TAVRO_DISPLAY})
