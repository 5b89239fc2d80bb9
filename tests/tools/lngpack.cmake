# lngpack: language files made by pack are accepted by the updater's loader with 583 message
# lines and refused with 582; dump gives back the packed lines. Host build only.
if(NOT TAVRO_WINDOWS AND TARGET lngpack)
  foreach(_case accepts583 rejects582 dumpGivesBackLines rejectsForeignFile)
    add_test(NAME host.lngpack.${_case}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/lngpack_test.sh ${_case}
                     $<TARGET_FILE:lngpack> ${CMAKE_CURRENT_BINARY_DIR}/lngpack_${_case})
    set_tests_properties(host.lngpack.${_case} PROPERTIES TIMEOUT 60)
  endforeach()
endif()
