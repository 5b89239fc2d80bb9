# tvsign's round trips (host build, where tvsign is built).
if(NOT TAVRO_WINDOWS AND TARGET tvsign)
  add_test(NAME host.tvsign.RoundTripsGiveValidAndTamperedCopiesInvalid
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/tvsign_roundtrip.sh $<TARGET_FILE:tvsign>
            ${CMAKE_CURRENT_BINARY_DIR}/tvsign-work
            ${CMAKE_BINARY_DIR}/tests/updater/engine/sigdata/sample64.pe)
  set_tests_properties(host.tvsign.RoundTripsGiveValidAndTamperedCopiesInvalid PROPERTIES TIMEOUT 120)
endif()
# Signed update areas: keygen's area keys, sign-area/verify-area and tvpublish's signing.
if(NOT TAVRO_WINDOWS AND TARGET tvsign AND TARGET tvpublish)
  add_test(NAME host.tvsign.AreasSignVerifyAndNameEveryDamage
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/tvsign_area.sh $<TARGET_FILE:tvsign> $<TARGET_FILE:tvpublish>)
  set_tests_properties(host.tvsign.AreasSignVerifyAndNameEveryDamage PROPERTIES TIMEOUT 180)
endif()
