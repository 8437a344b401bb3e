# Debian packages of the installed layout (scripts/package builds them with CPack):
#   tessaro-server   the provider, tessaro-cim, its helper programs, the httpd modules, the units
#   tessaro-console  the console host, the snap-in, tessaro-reg and tessaro-regsvr
#   tessaro-updater  KorinLiveUpdate
# Maintainer scripts come from packaging/debian/<package>/.
# The release the packages carry; the provider reports the same (provider/core/provider.cpp).
set(TESSARO_PACKAGE_VERSION "3.9.1.7")
set(TESSARO_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging/debian")

# Unit files and documents belong to the server package.
file(GLOB tessaro_units CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/packaging/systemd/*.service"
                                          "${PROJECT_SOURCE_DIR}/packaging/systemd/*.socket")
if(tessaro_units)
  install(FILES ${tessaro_units} DESTINATION "${TESSARO_INSTALL_SYSTEMDDIR}" COMPONENT server)
endif()

foreach(component server console updater)
  set(doc "${TESSARO_INSTALL_DOCDIR}/tessaro-${component}")
  install(FILES "${TESSARO_PACKAGING_DIR}/copyright" DESTINATION "${doc}" COMPONENT ${component})
  # Debian wants the changelog compressed with maximum compression and no time stamp.
  set(changelog "${CMAKE_BINARY_DIR}/packaging/${component}/changelog.Debian.gz")
  add_custom_command(OUTPUT "${changelog}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/packaging/${component}"
    COMMAND gzip -n -9 -c "${TESSARO_PACKAGING_DIR}/tessaro-${component}/changelog" > "${changelog}"
    DEPENDS "${TESSARO_PACKAGING_DIR}/tessaro-${component}/changelog"
    VERBATIM)
  add_custom_target(tessaro_${component}_changelog ALL DEPENDS "${changelog}")
  install(FILES "${changelog}" DESTINATION "${doc}" COMPONENT ${component})
endforeach()
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION "${TESSARO_INSTALL_DOCDIR}/tessaro-server" COMPONENT server)
install(FILES "${PROJECT_SOURCE_DIR}/provider/README.md" DESTINATION "${TESSARO_INSTALL_DOCDIR}/tessaro-server"
        COMPONENT server RENAME provider.md)
install(FILES "${PROJECT_SOURCE_DIR}/platform/wmi/PROTOCOL.md" DESTINATION "${TESSARO_INSTALL_DOCDIR}/tessaro-server"
        COMPONENT server)
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION "${TESSARO_INSTALL_DOCDIR}/tessaro-console" COMPONENT console)

# The PAM service the authentication checker runs system account logins through: a conffile
# (dpkg keeps an administrator's changes and removes it on purge).
install(FILES "${PROJECT_SOURCE_DIR}/provider/auth_checker/pam/tessaro" DESTINATION "/etc/pam.d" COMPONENT server)

# Helper programs that live in folders of their own.
foreach(helper tessaro-authcheck)
  if(TARGET ${helper})
    tessaro_install_programs(COMPONENT server HELPER TARGETS ${helper})
  endif()
endforeach()

# tessaro-packaged builds everything the packages hold (scripts/package), and nothing else.
get_property(tessaro_installed_targets GLOBAL PROPERTY TESSARO_INSTALLED_TARGETS)
add_custom_target(tessaro-packaged)
add_dependencies(tessaro-packaged ${tessaro_installed_targets}
                 tessaro_server_changelog tessaro_console_changelog tessaro_updater_changelog)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaro)
set(CPACK_PACKAGE_VENDOR "Tessaro")
set(CPACK_PACKAGE_CONTACT "Tessaro Server maintainers <maintainers@tessaro.invalid>")
set(CPACK_PACKAGE_VERSION "${TESSARO_PACKAGE_VERSION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "/usr")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL server console updater)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tessaro.invalid/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME tessaro-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "apache2, libapache2-mod-svn, subversion, adduser, libsmbclient, libcurl4, libarchive13")
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS "libapache2-mod-auth-gssapi")
set(CPACK_DEBIAN_SERVER_DESCRIPTION "Subversion server administration suite - server
The management provider that serves the administration console, with the
Subversion web server it runs (Apache httpd with mod_dav_svn), the background
job and replication services, the tessaro-cim command line tool and the
systemd units.")
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    "${TESSARO_PACKAGING_DIR}/tessaro-server/postinst;${TESSARO_PACKAGING_DIR}/tessaro-server/prerm;${TESSARO_PACKAGING_DIR}/tessaro-server/postrm;${TESSARO_PACKAGING_DIR}/tessaro-server/conffiles")

set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME tessaro-console)
set(CPACK_DEBIAN_CONSOLE_PACKAGE_DEPENDS "libcurl4")
set(CPACK_DEBIAN_CONSOLE_PACKAGE_SUGGESTS "tessaro-server, openssh-client")
set(CPACK_DEBIAN_CONSOLE_DESCRIPTION "Subversion server administration suite - console
The administration console and its server manager snap-in, which manage a
Tessaro server on this computer or on another one over ssh, with the registry
tools tessaro-reg and tessaro-regsvr.")
set(CPACK_DEBIAN_CONSOLE_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_CONSOLE_PACKAGE_CONTROL_EXTRA
    "${TESSARO_PACKAGING_DIR}/tessaro-console/postinst;${TESSARO_PACKAGING_DIR}/tessaro-console/prerm;${TESSARO_PACKAGING_DIR}/tessaro-console/postrm")

set(CPACK_DEBIAN_UPDATER_PACKAGE_NAME tessaro-updater)
set(CPACK_DEBIAN_UPDATER_PACKAGE_DEPENDS "subversion")
set(CPACK_DEBIAN_UPDATER_DESCRIPTION "Subversion server administration suite - updater
KorinLiveUpdate keeps an application folder up to date as a Subversion
working copy.")
set(CPACK_DEBIAN_UPDATER_PACKAGE_SECTION utils)

include(CPack)
