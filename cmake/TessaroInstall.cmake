# The installed layout: user programs in the binaries folder, helper programs, the snap-in and
# the httpd modules in the helpers folder, shared data and documents under the data folder.
# Installed programs find each other relative to their own location (platform/base/install_paths.h),
# which is compiled in from these folders.
include(GNUInstallDirs)

set(TESSARO_INSTALL_HELPERDIR "lib/tessaro" CACHE STRING
    "Helper programs, the snap-in and the httpd modules, relative to the install prefix")
set(TESSARO_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/tessaro")
set(TESSARO_INSTALL_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc")
set(TESSARO_INSTALL_SYSTEMDDIR "lib/systemd/system" CACHE STRING
    "systemd system units, relative to the install prefix")

function(_tessaro_full_path relative out)
  if(IS_ABSOLUTE "${relative}")
    set(${out} "${relative}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${relative}" PARENT_SCOPE)
  endif()
endfunction()
_tessaro_full_path("${CMAKE_INSTALL_BINDIR}" TESSARO_INSTALL_FULL_BINDIR)
_tessaro_full_path("${TESSARO_INSTALL_HELPERDIR}" TESSARO_INSTALL_FULL_HELPERDIR)
file(RELATIVE_PATH TESSARO_BIN_TO_HELPERDIR "${TESSARO_INSTALL_FULL_BINDIR}" "${TESSARO_INSTALL_FULL_HELPERDIR}")
file(RELATIVE_PATH TESSARO_HELPERDIR_TO_BIN "${TESSARO_INSTALL_FULL_HELPERDIR}" "${TESSARO_INSTALL_FULL_BINDIR}")

# tessaro_install_programs(COMPONENT <component> [HELPER] TARGETS <targets...>)
#   Installs programs (or, with HELPER, helper programs and modules) of one package.
function(tessaro_install_programs)
  cmake_parse_arguments(ARG "HELPER" "COMPONENT" "TARGETS" ${ARGN})
  if(ARG_HELPER)
    set(destination "${TESSARO_INSTALL_HELPERDIR}")
  else()
    set(destination "${CMAKE_INSTALL_BINDIR}")
  endif()
  set_property(GLOBAL APPEND PROPERTY TESSARO_INSTALLED_TARGETS ${ARG_TARGETS})
  install(TARGETS ${ARG_TARGETS}
          RUNTIME DESTINATION "${destination}" COMPONENT ${ARG_COMPONENT}
          LIBRARY DESTINATION "${TESSARO_INSTALL_HELPERDIR}" COMPONENT ${ARG_COMPONENT}
                  NAMELINK_SKIP)
endfunction()
