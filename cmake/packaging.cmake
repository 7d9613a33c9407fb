# `cpack -G DEB` in the build folder writes a Debian package of what `cmake --install`
# installs; its dependencies come from the libraries the programs link (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME zentrova)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zentrova developers <zentrova@kelvaro.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Batch encoder from AVI to MPEG-1, Video CD, MPEG-2 and DVD")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
