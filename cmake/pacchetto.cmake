# The Debian package of the Linux box (scripts/pacchetto.sh builds it): the program in /usr/bin,
# its systemd service and hourly timer, the maintainer scripts that make the service's account and
# data folder, and the two documentation files lintian asks of every package. Only a configuration
# with LETTORE_PACCHETTO=ON installs and packages anything; the others are unchanged by this file.
#
# A program built for the package is updated by the package manager, never by itself.
option(LETTORE_PACCHETTO "build for the Debian package: updates come from the package manager" OFF)
if(LETTORE_PACCHETTO)
  target_compile_definitions(lettore_lib PUBLIC LETTORE_PACCHETTO=1)
endif()

set(LETTORE_CARTELLA_PACCHETTO ${CMAKE_SOURCE_DIR}/pacchetto)

# The program the tests start as a child process. A Linux cross build (arm64 under qemu) reaches
# it through the emulator: the kernel of the test machine may not know how to run it by itself.
set(LETTORE_ESEGUIBILE_PROVA "$<TARGET_FILE:lettore>")
if(CMAKE_CROSSCOMPILING_EMULATOR AND NOT WIN32)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulatore)
  set(LETTORE_ESEGUIBILE_PROVA ${CMAKE_BINARY_DIR}/lettore-emulato)
  file(GENERATE OUTPUT ${LETTORE_ESEGUIBILE_PROVA}
       CONTENT "#!/bin/sh\nexec ${emulatore} '$<TARGET_FILE:lettore>' \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
endif()

if(LETTORE_PACCHETTO AND NOT WIN32)
  # Paths inside the package, from its root: the units belong in /lib, not under the prefix.
  install(TARGETS lettore RUNTIME DESTINATION usr/bin)
  install(FILES ${LETTORE_CARTELLA_PACCHETTO}/lettore.service ${LETTORE_CARTELLA_PACCHETTO}/lettore.timer
          DESTINATION lib/systemd/system)
  # The changelog is the package's history, written by hand; its newest entry must be this
  # version's, or the package would describe another release than the one it holds.
  file(STRINGS ${LETTORE_CARTELLA_PACCHETTO}/changelog prima_riga LIMIT_COUNT 1)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${LETTORE_CARTELLA_PACCHETTO}/changelog)
  string(REPLACE "." "\\." versione_regex "${PROJECT_VERSION}")
  if(NOT prima_riga MATCHES "^lettore \\(${versione_regex}\\) ")
    message(FATAL_ERROR "pacchetto/changelog: the newest entry is not ${PROJECT_VERSION} "
                        "(\"${prima_riga}\"): add an entry for this version at the top")
  endif()
  # The changelog goes compressed as lintian expects it: gzip -n leaves the time out, so the same
  # sources give the same package.
  set(changelog ${CMAKE_BINARY_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
                     COMMAND gzip -9nc ${LETTORE_CARTELLA_PACCHETTO}/changelog > ${changelog}
                     DEPENDS ${LETTORE_CARTELLA_PACCHETTO}/changelog VERBATIM)
  add_custom_target(lettore_changelog ALL DEPENDS ${changelog})
  install(FILES ${LETTORE_CARTELLA_PACCHETTO}/copyright ${changelog}
          DESTINATION usr/share/doc/lettore)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME lettore)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGE_CONTACT "Quorin <assistenza@quorin.example>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "contatori e consumabili delle stampanti di rete")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Legge ogni ora le stampanti della rete locale (SNMP e IPP, sola lettura) e\ninvia le letture a Quorin. Il servizio parte solo dopo «lettore installa».")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The maintainer scripts make the account with adduser.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${LETTORE_CARTELLA_PACCHETTO}/postinst
      ${LETTORE_CARTELLA_PACCHETTO}/prerm ${LETTORE_CARTELLA_PACCHETTO}/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  endif()
  set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
  include(CPack)
endif()
