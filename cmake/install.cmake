# The manual pages and completion scripts, generated from the command tree at build time; where `cmake --install`
# puts them and the program; and the Debian package built by `cpack -G DEB`.
include(GNUInstallDirs)

add_executable(quorvel_docs tools/quorvel_docs.cpp)
target_link_libraries(quorvel_docs PRIVATE quorvel_core)
set(QUORVEL_DOCS_DIR ${CMAKE_BINARY_DIR}/docs)
add_custom_command(OUTPUT ${QUORVEL_DOCS_DIR}/stamp
                   COMMAND quorvel_docs ${QUORVEL_DOCS_DIR}
                   COMMAND ${CMAKE_COMMAND} -E touch ${QUORVEL_DOCS_DIR}/stamp
                   DEPENDS quorvel_docs
                   COMMENT "Generating the manual pages and completion scripts")
add_custom_target(quorvel_generated_docs ALL DEPENDS ${QUORVEL_DOCS_DIR}/stamp)

install(TARGETS quorvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${QUORVEL_DOCS_DIR}/man1 DESTINATION ${CMAKE_INSTALL_MANDIR})
install(FILES ${QUORVEL_DOCS_DIR}/completions/quorvel.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quorvel)
install(FILES ${QUORVEL_DOCS_DIR}/completions/quorvel.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
# zsh looks in vendor-completions under /usr (where packages go) and in site-functions under /usr/local. The
# prefix is known only when installing (cpack installs under a staging folder that ends in /usr).
install(CODE "
  if(CMAKE_INSTALL_PREFIX MATCHES \"(^|/)usr/?$\")
    set(zsh_folder share/zsh/vendor-completions)
  else()
    set(zsh_folder share/zsh/site-functions)
  endif()
  file(INSTALL \"${QUORVEL_DOCS_DIR}/completions/_quorvel\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${zsh_folder}\")
")

file(STRINGS ${CMAKE_SOURCE_DIR}/src/base/version.h version_line REGEX "version = \"")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" QUORVEL_VERSION "${version_line}")
set(QUORVEL_PACKAGE_MAINTAINER "Quorvel <support@quorvel.com>" CACHE STRING "the Debian package's maintainer")
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${QUORVEL_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command line for the Quorvel email service")
set(CPACK_PACKAGE_DESCRIPTION
    "Connects domains and checks their DNS, manages aliases, filter rules and SMTP credentials, reads the activity\
 log, sends email and shows the plan of a Quorvel account, from a terminal or a script, and serves the same\
 operations to AI assistants as an MCP server.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links come from dpkg-shlibdeps. libcurl is loaded only when a request is made, so no
# tool sees it: it is declared here (CURLOPT_PROTOCOLS_STR, which the program sets, came in 7.85.0).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
include(CPack)
