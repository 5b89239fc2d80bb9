# The update session: the portable rules and the watchdog (every build), and the session driver
# over the transport, the file selection, the installation and the shell (Windows builds).
# tavro_add_session_library(NAME [PAUSE_STEP_MS]) makes a driver library; the program's is
# tvupdsession, tests may make one with a shorter pause step. The program links the trust
# anchors (tavro_signatures or tavro_signatures_dev) after it.
set(TAVRO_SESSION_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "Sources of the update session")

add_library(tvupdsessionrules STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Watchdog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionRules.cpp)
target_include_directories(tvupdsessionrules PUBLIC ${CMAKE_CURRENT_LIST_DIR})

function(tavro_add_session_library name)
  if(NOT TAVRO_WINDOWS)
    return()
  endif()
  set(_dir ${TAVRO_SESSION_SOURCE_DIR})
  add_library(${name} STATIC
    ${_dir}/UpdateSession.cpp
    ${_dir}/SessionHosts.cpp
    ${_dir}/SessionSelection.cpp
    ${_dir}/InstalledVersion.cpp)
  target_include_directories(${name} PUBLIC ${_dir})
  target_link_libraries(${name} PUBLIC tvupdsessionrules tvupdhttp tvupdinstall tvupdhosts
    tvupdservers tvupdnotify tvupdshell tavro_signature_checks tvwin version shell32 user32)
  if(ARGC GREATER 1)
    target_compile_definitions(${name} PRIVATE TAVRO_SESSION_PAUSE_STEP_MS=${ARGV1})
  endif()
endfunction()

tavro_add_session_library(tvupdsession)
