# Tests of the installation under the real Windows run time (win64 under Wine): real files,
# real locks held by another process, real program starts. The programs the installation
# starts are built here and code-signed with the development key set; the checks use the
# development anchors.
if(TAVRO_WINDOWS)
  set(_inst_src ${CMAKE_CURRENT_LIST_DIR}/programs)
  set(_inst_out ${CMAKE_CURRENT_BINARY_DIR}/installdata)
  set(_keys ${TAVRO_DEVKEYS_DIR})
  file(MAKE_DIRECTORY ${_inst_out})
  set(_inst_files)
  if(TAVRO_TARGET STREQUAL "win64")
    set(_inst_cc x86_64-w64-mingw32-gcc)
  else()
    set(_inst_cc i686-w64-mingw32-gcc)
  endif()

  foreach(prog auxprog tvrreg lockholder)
    add_custom_command(OUTPUT ${_inst_out}/${prog}-plain.exe
      COMMAND ${_inst_cc} -O2 -s -static -o ${_inst_out}/${prog}-plain.exe ${_inst_src}/${prog}.c
      DEPENDS ${_inst_src}/${prog}.c VERBATIM)
    list(APPEND _inst_files ${_inst_out}/${prog}-plain.exe)
  endforeach()

  function(_tavro_install_codesign in out chain key)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E rm -f ${out}
      COMMAND osslsigncode sign -certs ${chain} -key ${key} -h sha1 -in ${in} -out ${out} > /dev/null
      DEPENDS ${in} ${chain} ${key} VERBATIM)
  endfunction()
  # Signed by the pinned signer; the auxiliary program also by a signer the anchors do not
  # know.
  _tavro_install_codesign(${_inst_out}/auxprog-plain.exe ${_inst_out}/auxprog-signed.exe
    ${_keys}/signer-chain.pem ${_keys}/signer.key)
  _tavro_install_codesign(${_inst_out}/auxprog-plain.exe ${_inst_out}/auxprog-other.exe
    ${_keys}/other-chain.pem ${_keys}/other.key)
  _tavro_install_codesign(${_inst_out}/tvrreg-plain.exe ${_inst_out}/tvrreg-signed.exe
    ${_keys}/signer-chain.pem ${_keys}/signer.key)
  list(APPEND _inst_files ${_inst_out}/auxprog-signed.exe ${_inst_out}/auxprog-other.exe
    ${_inst_out}/tvrreg-signed.exe)
  add_custom_target(tavro_install_test_data ALL DEPENDS ${_inst_files})

  # The installing process the crash-safety test stops at each step.
  add_executable(install_crash_helper ${CMAKE_CURRENT_LIST_DIR}/install_crash_helper.cpp)
  target_link_libraries(install_crash_helper PRIVATE tvupdinstall tavro_signatures_dev)

  tavro_add_gtest(test_install
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/InstallFixture.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_placement.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_programs.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_update_targets.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_folders.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_wininit.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_crash_safety.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_journal.cpp
    LIBS tvupdinstall tvupdfiles tavro_signatures_dev tvupdshell tvtestsupport
    RESOURCE_LOCK tavro_install_registry)
  target_compile_definitions(test_install PRIVATE
    TAVRO_INSTALL_DATA="${_inst_out}"
    TAVRO_INSTALL_CRASH_HELPER="$<TARGET_FILE:install_crash_helper>")
  add_dependencies(test_install tavro_install_test_data install_crash_helper)
endif()
