# Tests of the server lists and the server choice (natively and under Wine). Their lists are
# made at build time with the development key set: each layout written by the maker's list
# writer, and hand-written texts signed as they stand.
set(_lists_src ${CMAKE_CURRENT_LIST_DIR}/serverlists)
set(_lists_out ${CMAKE_CURRENT_BINARY_DIR}/serverlists)
file(MAKE_DIRECTORY ${_lists_out})
set(_list_files)

function(_tavro_make_list out layout)
  add_custom_command(OUTPUT ${_lists_out}/${out}
    COMMAND ${TAVRO_KEYTOOL} make-list ${TAVRO_DEVKEYS_DIR}/text-key.pem ${_lists_out}/${out}
            ${layout} ${ARGN}
    DEPENDS ${TAVRO_KEYTOOL} ${TAVRO_DEVKEYS_DIR}/anchors.pem VERBATIM)
  set(_list_files ${_list_files} ${_lists_out}/${out} PARENT_SCOPE)
endfunction()

set(_three http://127.0.0.1:8080/upd srv2=http://server2.example/area srv3=http://server3.example)
_tavro_make_list(lines.tvl lines srv1=${_three})
_tavro_make_list(lines-scrambled.tvl lines+scrambled srv1=${_three})
_tavro_make_list(windows.tvl windows srv1=${_three})
_tavro_make_list(custom.tvl custom own1=http://own1.example/upd own2=http://own2.example/upd)
_tavro_make_list(enterprise.tvl enterprise srv1=http://enterprise.example/upd)
_tavro_make_list(no-lines.tvl lines)

foreach(name both-sections odd-lines)
  add_custom_command(OUTPUT ${_lists_out}/${name}.tvl
    COMMAND ${TAVRO_KEYTOOL} sign-list ${TAVRO_DEVKEYS_DIR}/text-key.pem ${_lists_src}/${name}.txt
            ${_lists_out}/${name}.tvl
    DEPENDS ${TAVRO_KEYTOOL} ${_lists_src}/${name}.txt ${TAVRO_DEVKEYS_DIR}/anchors.pem VERBATIM)
  list(APPEND _list_files ${_lists_out}/${name}.tvl)
endforeach()
add_custom_target(tavro_server_list_test_data ALL DEPENDS ${_list_files})

tavro_add_gtest(test_servers
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TransportTestDoubles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_server_entry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_server_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_server_timestamp.cpp
  LIBS tvupdservers tavro_signature_checks tavro_signatures_dev tvtestsupport)
add_dependencies(test_servers tavro_server_list_test_data)
