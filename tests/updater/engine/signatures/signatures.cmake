# Tests of the signature checks. Their material is made at build time with the development
# key set: texts signed by OpenSSL (through the key tool), and a small program built as PE32
# and PE32+ and code-signed by osslsigncode with each test certificate chain (named *.pe:
# they are of either kind in every build, unlike the build's own programs).
set(_sig_src ${CMAKE_CURRENT_LIST_DIR}/sigdata)
set(_sig_out ${CMAKE_CURRENT_BINARY_DIR}/sigdata)
set(_keys ${TAVRO_DEVKEYS_DIR})
file(MAKE_DIRECTORY ${_sig_out})
set(_sig_files)

function(_tavro_sign_text kind in out)
  add_custom_command(OUTPUT ${out}
    COMMAND ${TAVRO_KEYTOOL} ${kind} ${_keys}/text-key.pem ${in} ${out}
    DEPENDS ${in} ${TAVRO_KEYTOOL} ${_keys}/anchors.pem VERBATIM)
endfunction()

_tavro_sign_text(sign-text ${_sig_src}/announce.flg ${_sig_out}/announce.flg)
_tavro_sign_text(sign-list ${_sig_src}/update.tvl ${_sig_out}/update.tvl)
_tavro_sign_text(sign-list-scrambled ${_sig_src}/update.tvl ${_sig_out}/update-scrambled.tvl)
list(APPEND _sig_files ${_sig_out}/announce.flg ${_sig_out}/update.tvl ${_sig_out}/update-scrambled.tvl)

# Texts whose signed region ends at each side of the SHA-1 block and padding boundaries.
foreach(len 1 54 55 56 63 64 65 119 120 121 500)
  set(_in ${_sig_out}/len${len}.src)
  # The region is the body and its line end.
  math(EXPR _bodylen "${len} - 1")
  string(REPEAT "x" ${_bodylen} _body)
  file(CONFIGURE OUTPUT ${_in} CONTENT "${_body}\n" NEWLINE_STYLE UNIX)
  _tavro_sign_text(sign-text ${_in} ${_sig_out}/len${len}.txt)
  list(APPEND _sig_files ${_sig_out}/len${len}.txt)
endforeach()

# The sample program, both kinds, with the host's MinGW compilers.
foreach(kind 64 32)
  if(kind EQUAL 64)
    set(_cc x86_64-w64-mingw32-gcc)
  else()
    set(_cc i686-w64-mingw32-gcc)
  endif()
  add_custom_command(OUTPUT ${_sig_out}/sample${kind}.pe
    COMMAND ${_cc} -O2 -s -o ${_sig_out}/sample${kind}.pe ${_sig_src}/sample.c
    DEPENDS ${_sig_src}/sample.c VERBATIM)
  list(APPEND _sig_files ${_sig_out}/sample${kind}.pe)
endforeach()

function(_tavro_codesign in out chain key)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${out}
    COMMAND osslsigncode sign -certs ${chain} -key ${key} -h sha1 -in ${in} -out ${out} > /dev/null
    DEPENDS ${in} ${chain} ${key} VERBATIM)
endfunction()
_tavro_codesign(${_sig_out}/sample64.pe ${_sig_out}/signed64.pe ${_keys}/signer-chain.pem ${_keys}/signer.key)
_tavro_codesign(${_sig_out}/sample32.pe ${_sig_out}/signed32.pe ${_keys}/signer-chain.pem ${_keys}/signer.key)
_tavro_codesign(${_sig_out}/sample64.pe ${_sig_out}/signer2.pe ${_keys}/signer2-chain.pem ${_keys}/signer.key)
_tavro_codesign(${_sig_out}/sample64.pe ${_sig_out}/rogue.pe ${_keys}/rogue-chain.pem ${_keys}/signer.key)
_tavro_codesign(${_sig_out}/sample64.pe ${_sig_out}/other.pe ${_keys}/other-chain.pem ${_keys}/other.key)
list(APPEND _sig_files ${_sig_out}/signed64.pe ${_sig_out}/signed32.pe ${_sig_out}/signer2.pe
  ${_sig_out}/rogue.pe ${_sig_out}/other.pe)

# The pinned subject in a certificate that carries the first pinned issuer's name but is
# signed by another key.
add_custom_command(OUTPUT ${_sig_out}/forged-chain.pem
  COMMAND ${TAVRO_KEYTOOL} forged-chain ${_keys} ${_sig_out}/forged-chain.pem
  DEPENDS ${TAVRO_KEYTOOL} ${_keys}/anchors.pem VERBATIM)
_tavro_codesign(${_sig_out}/sample64.pe ${_sig_out}/forged-issuer.pe ${_sig_out}/forged-chain.pem ${_keys}/signer.key)
list(APPEND _sig_files ${_sig_out}/forged-issuer.pe)

# The signed program with its messageDigest attribute kept, wrong or missing, the attributes
# signed again by the signer (so that only the attribute is at fault).
foreach(how keep wrong missing)
  add_custom_command(OUTPUT ${_sig_out}/digest-${how}.pe
    COMMAND ${TAVRO_KEYTOOL} resign-attributes ${how} ${_sig_out}/signed64.pe ${_keys}/signer.key
            ${_sig_out}/digest-${how}.pe
    DEPENDS ${TAVRO_KEYTOOL} ${_sig_out}/signed64.pe ${_keys}/signer.key VERBATIM)
  list(APPEND _sig_files ${_sig_out}/digest-${how}.pe)
endforeach()

# Raw RSA blocks, well-formed and damaged, made with the signing key.
add_custom_command(OUTPUT ${_sig_out}/good.sig
  COMMAND ${TAVRO_KEYTOOL} rsa-blocks ${_keys}/signer.key ${_sig_out}
  DEPENDS ${TAVRO_KEYTOOL} ${_keys}/signer.key VERBATIM)
list(APPEND _sig_files ${_sig_out}/good.sig)
# The same for the SHA-256 check of area statements, with the current area key.
add_custom_command(OUTPUT ${_sig_out}/sha256-good.sig
  COMMAND ${TAVRO_KEYTOOL} rsa-sha256-blocks ${_keys}/area-key.pem ${_sig_out}
  DEPENDS ${TAVRO_KEYTOOL} ${_keys}/area-key.pem VERBATIM)
list(APPEND _sig_files ${_sig_out}/sha256-good.sig)

add_custom_target(tavro_signature_test_data ALL DEPENDS ${_sig_files})

tavro_add_gtest(test_signatures
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SignatureTestData.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_sha1.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_sha256.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_montgomery.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_text_signature.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_asn1_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_file_signature.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_rsa_verify.cpp
  LIBS tavro_signatures_dev tvtestsupport)
add_dependencies(test_signatures tavro_signature_test_data)
