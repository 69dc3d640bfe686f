# What the Debian packages hold beyond the programs' own install rules, and
# CPack's DEB generator: one package per install component, versioned by
# project(VERSION), run-time dependencies from dpkg-shlibdeps over the ELF
# files. scripts/package.sh drives it.

set(DOVIRAZ_PACKAGE_MAINTAINER "DOVIRAZ and KORVEL developers <doviraz@example.org>"
    CACHE STRING "Maintainer field of the Debian packages")
set(DOVIRAZ_PACKAGE_HOMEPAGE "https://example.org/doviraz" CACHE STRING "Homepage field of the Debian packages")
option(DOVIRAZ_MANPAGES "Generate the manual pages with help2man (scripts/package.sh turns it on)" OFF)

set(pkg_src ${PROJECT_SOURCE_DIR}/packaging)
set(pkg_out ${CMAKE_BINARY_DIR}/packaging)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  # Debian 12 keeps units and sysusers files in /lib and /usr/lib.
  set(doviraz_unit_dir_default /lib/systemd/system)
else()
  set(doviraz_unit_dir_default ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
endif()
set(DOVIRAZ_SYSTEMD_UNIT_DIR ${doviraz_unit_dir_default} CACHE PATH "Where korvel-mqtt.service is installed")

# component -> package name, description, the components it needs.
set(doviraz_components libkvisa libkorvel dev korvel qrv-sim python)
if(TARGET korvel-mqtt)
  list(APPEND doviraz_components korvel-mqtt)
endif()
if(TARGET doviraz)
  list(APPEND doviraz_components doviraz)
endif()

# Per package: the copyright and changelog Debian wants in its doc folder.
string(TIMESTAMP DOVIRAZ_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${pkg_src}/copyright.in ${pkg_out}/copyright @ONLY)
configure_file(${pkg_src}/changelog.in ${pkg_out}/changelog @ONLY)
add_custom_command(OUTPUT ${pkg_out}/changelog.gz
                   COMMAND gzip -9nc ${pkg_out}/changelog > ${pkg_out}/changelog.gz
                   DEPENDS ${pkg_out}/changelog)
set(doviraz_doc_outputs ${pkg_out}/changelog.gz)

function(doviraz_package component name)
  cmake_parse_arguments(arg "" "SUMMARY;DESCRIPTION;SECTION;ARCH" "NEEDS;DEPENDS" ${ARGN})
  # CPack's per-component variables carry the component's name upper-cased, hyphens and all.
  string(TOUPPER ${component} up)
  set(CPACK_DEBIAN_${up}_PACKAGE_NAME ${name} PARENT_SCOPE)
  set(CPACK_DEBIAN_${up}_PACKAGE_SECTION ${arg_SECTION} PARENT_SCOPE)
  set(CPACK_COMPONENT_${up}_DESCRIPTION "${arg_SUMMARY}\n${arg_DESCRIPTION}" PARENT_SCOPE)
  set(CPACK_COMPONENT_${up}_DEPENDS ${arg_NEEDS} PARENT_SCOPE)
  if(arg_DEPENDS)
    set(CPACK_DEBIAN_${up}_PACKAGE_DEPENDS "${arg_DEPENDS}" PARENT_SCOPE)
  endif()
  install(FILES ${pkg_out}/copyright ${pkg_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${name}
          COMPONENT ${component})
endfunction()

doviraz_package(libkvisa libkvisa1 SECTION libs
  SUMMARY "VISA-compatible instrument I/O library (kvisa)"
  DESCRIPTION "The I/O layer under libkorvel: raw TCP sockets, serial ports and GPIB,\nwith VISA-style sessions, attributes, status codes and exclusive locks.")
doviraz_package(libkorvel libkorvel1 SECTION libs NEEDS libkvisa
  SUMMARY "driver library of the QRV programmable DC power supply (KORVEL)"
  DESCRIPTION "libkorvel, a C library: every function composes the supply's SCPI lines,\nexchanges them under an exclusive lock on the session and returns a\nVISA-style status code.")
doviraz_package(dev libkorvel-dev SECTION libdevel NEEDS libkorvel libkvisa
  SUMMARY "driver library of the QRV power supply (KORVEL): development files"
  DESCRIPTION "The headers korvel.h and kvisa.h, the pkg-config file korvel.pc and the\nlinks for linking with -lkorvel -lkvisa.")
doviraz_package(korvel korvel SECTION electronics NEEDS libkorvel
  SUMMARY "command-line tool for the QRV programmable DC power supply"
  DESCRIPTION "korvel sets, reads, ramps and logs a QRV supply from a shell, a script\nor a cron job, through libkorvel. Includes its bash completion.")
doviraz_package(qrv-sim qrv-sim SECTION electronics
  SUMMARY "simulated QRV programmable DC power supply"
  DESCRIPTION "qrv-sim plays a QRV100-150 supply over TCP and a pseudo-terminal, for\ntrying the software without hardware and for tests.")
doviraz_package(python python3-korvel SECTION python NEEDS libkorvel DEPENDS "python3"
  SUMMARY "Python 3 interface to the QRV programmable DC power supply"
  DESCRIPTION "The korvel package: a Supply class over libkorvel through ctypes, with\nthe supply's quantities as properties.")
doviraz_package(korvel-mqtt korvel-mqtt SECTION electronics NEEDS libkorvel
  DEPENDS "systemd | systemd-standalone-sysusers"
  SUMMARY "QRV power supplies on an MQTT broker"
  DESCRIPTION "korvel-mqtt publishes the readings and settings of QRV supplies on an\nMQTT broker (Homie convention) and takes settings from it. Runs as the\nsystemd service korvel-mqtt under its own system account.")
doviraz_package(doviraz doviraz SECTION electronics NEEDS libkorvel
  SUMMARY "soft front panel of the QRV programmable DC power supply"
  DESCRIPTION "DOVIRAZ, a Qt window that works a QRV supply over LAN, serial or GPIB:\nsettings, readings with a strip chart and a readings log, ramps, pulses,\nprotection and the instrument traffic; also a demonstration mode.")

# find_package(Korvel) for other CMake projects, beside korvel.pc.
include(CMakePackageConfigHelpers)
set(korvel_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Korvel)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KorvelConfig.cmake.in ${pkg_out}/KorvelConfig.cmake
                              INSTALL_DESTINATION ${korvel_cmake_dir})
write_basic_package_version_file(${pkg_out}/KorvelConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(EXPORT KorvelTargets NAMESPACE Korvel:: DESTINATION ${korvel_cmake_dir} COMPONENT dev)
install(FILES ${pkg_out}/KorvelConfig.cmake ${pkg_out}/KorvelConfigVersion.cmake DESTINATION ${korvel_cmake_dir}
        COMPONENT dev)

# Manual pages from each program's --help and --version.
if(DOVIRAZ_MANPAGES)
  find_program(HELP2MAN_EXECUTABLE help2man REQUIRED)
  file(MAKE_DIRECTORY ${pkg_out}/man-run)
  set(doviraz_manpages
      "korvel_tool|korvel|korvel|set, read and log a QRV power supply"
      "qrv-sim|qrv-sim|qrv-sim|simulated QRV programmable DC power supply")
  if(TARGET korvel-mqtt)
    list(APPEND doviraz_manpages "korvel-mqtt|korvel-mqtt|korvel-mqtt|QRV power supplies on an MQTT broker")
  endif()
  if(TARGET doviraz)
    list(APPEND doviraz_manpages "doviraz|doviraz|doviraz|soft front panel of the QRV power supply")
  endif()
  foreach(entry IN LISTS doviraz_manpages)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 target)
    list(GET entry 1 page)
    list(GET entry 2 component)
    list(GET entry 3 description)
    set(include_file "")
    if(EXISTS ${pkg_src}/man/${page}.h2m)
      set(include_file ${pkg_src}/man/${page}.h2m)
    endif()
    add_custom_command(OUTPUT ${pkg_out}/${page}.1.gz
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DNAME=${page} "-DDESCRIPTION=${description}"
              -DOUTPUT=${pkg_out}/${page}.1.gz -DBUILD_BINDIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
              -DINSTALL_BINDIR=${CMAKE_INSTALL_FULL_BINDIR} -DWORK_DIR=${pkg_out}/man-run
              -DBUILD_PREFIX=${CMAKE_BINARY_DIR} -DINSTALL_PREFIX=${CMAKE_INSTALL_PREFIX}
              -DINCLUDE=${include_file} -P ${PROJECT_SOURCE_DIR}/cmake/help2man.cmake
      DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/help2man.cmake ${include_file}
      COMMENT "Manual page of ${page}")
    list(APPEND doviraz_doc_outputs ${pkg_out}/${page}.1.gz)
    install(FILES ${pkg_out}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  endforeach()
endif()
add_custom_target(doviraz_package_docs ALL DEPENDS ${doviraz_doc_outputs})

if(TARGET doviraz)
  install(FILES ${pkg_src}/doviraz.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT doviraz)
  install(FILES ${pkg_src}/doviraz.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          COMPONENT doviraz)
endif()

if(TARGET korvel-mqtt)
  # The unit as committed runs a /usr/local install under a dynamic user; the
  # installed one runs this install's program as the account the package
  # makes, which can be given a password file or a serial port to own.
  file(READ ${PROJECT_SOURCE_DIR}/bridge/korvel-mqtt.service unit)
  foreach(pair "/usr/local/bin/korvel-mqtt|${CMAKE_INSTALL_FULL_BINDIR}/korvel-mqtt"
               "DynamicUser=yes|User=korvel-mqtt\nGroup=korvel-mqtt")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    string(FIND "${unit}" "${from}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "bridge/korvel-mqtt.service no longer has '${from}': update cmake/packaging.cmake")
    endif()
    string(REPLACE "${from}" "${to}" unit "${unit}")
  endforeach()
  string(REPLACE "[Unit]\n" "[Unit]\nDocumentation=man:korvel-mqtt(1) file:${CMAKE_INSTALL_FULL_DATADIR}/doc/korvel-mqtt/README.Debian\n"
         unit "${unit}")
  string(REGEX REPLACE "^#[^\n]*\n(#[^\n]*\n)*" "# korvel-mqtt as a service: see /usr/share/doc/korvel-mqtt/README.Debian\n"
         unit "${unit}")
  file(WRITE ${pkg_out}/korvel-mqtt.service "${unit}")
  install(FILES ${pkg_out}/korvel-mqtt.service DESTINATION ${DOVIRAZ_SYSTEMD_UNIT_DIR} COMPONENT korvel-mqtt)
  install(FILES ${pkg_src}/korvel-mqtt.sysusers DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/sysusers.d
          RENAME korvel-mqtt.conf COMPONENT korvel-mqtt)
  install(FILES ${PROJECT_SOURCE_DIR}/bridge/korvel-mqtt.example.toml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvel-mqtt/examples RENAME korvel-mqtt.toml COMPONENT korvel-mqtt)
  install(FILES ${pkg_src}/debian/korvel-mqtt/README.Debian DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvel-mqtt
          RENAME README.Debian COMPONENT korvel-mqtt)
endif()

# Each program says the version the packages carry, and nothing else stops
# it (a required subcommand, a missing configuration, no display).
if(DOVIRAZ_TESTS)
  foreach(entry korvel_tool:korvel korvel-mqtt:korvel-mqtt qrv-sim:qrv-sim doviraz:doviraz)
    string(REPLACE ":" ";" entry ${entry})
    list(GET entry 0 target)
    list(GET entry 1 program)
    if(TARGET ${target})
      add_test(NAME version.${program} COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                                               $<TARGET_FILE:${target}> --version)
      string(REPLACE "." "\\." escaped_version ${PROJECT_VERSION})
      set_tests_properties(version.${program} PROPERTIES PASS_REGULAR_EXPRESSION "^${program} ${escaped_version}\n$")
    endif()
  endforeach()
endif()

# CPack: one .deb per component.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME doviraz)
set(CPACK_PACKAGE_VENDOR "DOVIRAZ and KORVEL developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${DOVIRAZ_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_COMPONENTS_ALL ${doviraz_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE doviraz)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${DOVIRAZ_PACKAGE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The project's own libraries are not installed where the packages are
# built: dpkg-shlibdeps finds them in the build tree, and the packages that
# hold them come from the components' NEEDS above, at this exact version.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Maintainer scripts, one folder per package: dpkg knows them by file name.
set(doviraz_shared_library_control ${pkg_src}/debian/shared-library/triggers ${pkg_src}/debian/shared-library/postinst
    ${pkg_src}/debian/shared-library/postrm)
set(CPACK_DEBIAN_LIBKVISA_PACKAGE_CONTROL_EXTRA ${doviraz_shared_library_control})
set(CPACK_DEBIAN_LIBKORVEL_PACKAGE_CONTROL_EXTRA ${doviraz_shared_library_control})
# Pure Python: the library's folder in _installed.py is only a first guess,
# the loader finds libkorvel.so.1 by its soname on any architecture.
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_KORVEL-MQTT_PACKAGE_CONTROL_EXTRA
    ${pkg_src}/debian/korvel-mqtt/postinst ${pkg_src}/debian/korvel-mqtt/prerm ${pkg_src}/debian/korvel-mqtt/postrm)
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${pkg_src}/debian/python3-korvel/postinst
    ${pkg_src}/debian/python3-korvel/prerm)
include(CPack)
