# Who publishes the program's updates: the installer signature checks accept
# only installers signed by this publisher. Without a configured publisher every
# installer is refused.
#
#   KAVIO_UPDATE_OPENPGP_KEYRING_FILE  publisher's public key ring to install (gpg --export)
#   KAVIO_UPDATE_OPENPGP_FINGERPRINT   fingerprint of the publisher's signing key
#   KAVIO_UPDATE_AUTHENTICODE_CA_FILE  PEM certificate authorities to install, for .exe/.msi
#   KAVIO_UPDATE_AUTHENTICODE_SUBJECT  signer subject of the publisher's code-signing certificate
#
# The files are installed to share/kavio-authenticator/ and their installed
# paths are compiled in. Include after add_subdirectory(src/shell).
set(KAVIO_UPDATE_OPENPGP_KEYRING_FILE "" CACHE FILEPATH
  "Publisher's binary OpenPGP key ring, installed for update checks")
set(KAVIO_UPDATE_OPENPGP_FINGERPRINT "" CACHE STRING
  "Fingerprint of the publisher's OpenPGP signing key")
set(KAVIO_UPDATE_AUTHENTICODE_CA_FILE "" CACHE FILEPATH
  "PEM certificate authorities trusted for the publisher's Authenticode signatures")
set(KAVIO_UPDATE_AUTHENTICODE_SUBJECT "" CACHE STRING
  "Subject of the publisher's code-signing certificate, as /C=../O=../CN=..")

set(kavio_update_data_dir "${CMAKE_INSTALL_FULL_DATADIR}/kavio-authenticator")
set(KAVIO_UPDATE_OPENPGP_KEYRING "${kavio_update_data_dir}/update-publisher.gpg")
set(KAVIO_UPDATE_AUTHENTICODE_CA "${kavio_update_data_dir}/update-publisher-ca.pem")

configure_file("${PROJECT_SOURCE_DIR}/src/shell/update_settings.hpp.in"
  "${PROJECT_BINARY_DIR}/generated-update/shell/update_settings.hpp" @ONLY)
target_include_directories(kavio_shell PRIVATE "${PROJECT_BINARY_DIR}/generated-update")

if(KAVIO_UPDATE_OPENPGP_KEYRING_FILE)
  install(FILES "${KAVIO_UPDATE_OPENPGP_KEYRING_FILE}" RENAME update-publisher.gpg
    DESTINATION "${CMAKE_INSTALL_DATADIR}/kavio-authenticator")
endif()
if(KAVIO_UPDATE_AUTHENTICODE_CA_FILE)
  install(FILES "${KAVIO_UPDATE_AUTHENTICODE_CA_FILE}" RENAME update-publisher-ca.pem
    DESTINATION "${CMAKE_INSTALL_DATADIR}/kavio-authenticator")
endif()
