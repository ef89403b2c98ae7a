# Who publishes the program's updates: the installer signature checks accept
# only installers signed by this publisher. Without a configured publisher every
# installer is refused.
#
#   KAVIO_UPDATE_OPENPGP_KEYRING_FILE  publisher's public key ring to install (gpg --export)
#   KAVIO_UPDATE_OPENPGP_FINGERPRINT   fingerprint of the publisher's signing key
#   KAVIO_UPDATE_AUTHENTICODE_CA_FILE  PEM certificate authorities to install, for .exe/.msi
#   KAVIO_UPDATE_AUTHENTICODE_SUBJECT  signer subject of the publisher's code-signing certificate
#
# The four values are installed as files to share/kavio-authenticator/ and read
# each time an installer is checked; only that directory is compiled in. An
# empty variable installs no file, and the installers it would check are refused.
# Include after add_subdirectory(src/update).
set(KAVIO_UPDATE_OPENPGP_KEYRING_FILE "" CACHE FILEPATH
  "Publisher's binary OpenPGP key ring, installed for update checks")
set(KAVIO_UPDATE_OPENPGP_FINGERPRINT "" CACHE STRING
  "Fingerprint of the publisher's OpenPGP signing key")
set(KAVIO_UPDATE_AUTHENTICODE_CA_FILE "" CACHE FILEPATH
  "PEM certificate authorities trusted for the publisher's Authenticode signatures")
set(KAVIO_UPDATE_AUTHENTICODE_SUBJECT "" CACHE STRING
  "Subject of the publisher's code-signing certificate, as /C=../O=../CN=..")

set(KAVIO_UPDATE_DATA_DIR "${CMAKE_INSTALL_FULL_DATADIR}/kavio-authenticator")
set(kavio_update_generated "${PROJECT_BINARY_DIR}/generated-update")
configure_file("${PROJECT_SOURCE_DIR}/src/update/settings.hpp.in"
  "${kavio_update_generated}/update/settings.hpp" @ONLY)
target_include_directories(kavio_update PRIVATE "${kavio_update_generated}")

set(kavio_update_install_dir "${CMAKE_INSTALL_DATADIR}/kavio-authenticator")
if(KAVIO_UPDATE_OPENPGP_KEYRING_FILE)
  install(FILES "${KAVIO_UPDATE_OPENPGP_KEYRING_FILE}" RENAME update-publisher.gpg
    DESTINATION "${kavio_update_install_dir}")
endif()
if(KAVIO_UPDATE_AUTHENTICODE_CA_FILE)
  install(FILES "${KAVIO_UPDATE_AUTHENTICODE_CA_FILE}" RENAME update-publisher-ca.pem
    DESTINATION "${kavio_update_install_dir}")
endif()
# The one-line values are written to files in the build tree, then installed.
foreach(pair "KAVIO_UPDATE_OPENPGP_FINGERPRINT:update-publisher.fingerprint"
             "KAVIO_UPDATE_AUTHENTICODE_SUBJECT:update-publisher.subject")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 variable)
  list(GET pair 1 file)
  if(NOT "${${variable}}" STREQUAL "")
    set(content "${${variable}}\n")
    set(previous "")
    if(EXISTS "${kavio_update_generated}/${file}")
      file(READ "${kavio_update_generated}/${file}" previous)
    endif()
    if(NOT previous STREQUAL content)
      file(WRITE "${kavio_update_generated}/${file}" "${content}")
    endif()
    install(FILES "${kavio_update_generated}/${file}" DESTINATION "${kavio_update_install_dir}")
  else()
    file(REMOVE "${kavio_update_generated}/${file}")
  endif()
endforeach()
