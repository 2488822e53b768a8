# What `cmake --install` puts where, and the packages CPack makes of it.
# Every program of the project is installed with what belongs to it: its
# manual page docs/<program>.1 and its bash completion
# completions/<program>.bash, where the build has them.
#
# POSIX systems: the usual tree below the prefix (bin/, share/man/man1/,
# share/bash-completion/completions/, readme.txt in share/doc/arcdig/ and the
# example archives in share/doc/arcdig/examples/); `cpack -G DEB` makes arcdig_<version>_<arch>.deb.
# Windows: one folder (the programs, readme.txt, examples\), which the zip
# holds as its one top folder arcdig-<version>-win64\;
# `cpack -G ZIP` makes arcdig-<version>-win64.zip. scripts/package makes both.
# With ARCDIG_WORKBENCH_PAGE, the workbench page goes in too, as
# workbench.html: beside the programs on Windows (a double-click opens it in
# the default browser), beside readme.txt on POSIX systems with its
# screenshot docs/workbench.png.
include(GNUInstallDirs)

set(ARCDIG_PROGRAMS arcdig)
foreach(program arcpack arcimg)
  if(TARGET ${program})
    list(APPEND ARCDIG_PROGRAMS ${program})
  endif()
endforeach()
file(GLOB ARCDIG_EXAMPLE_ARCHIVES ${PROJECT_SOURCE_DIR}/examples/*.slf)
find_program(ARCDIG_GZIP gzip)
# The page is built apart, with emscripten (scripts/workbench, which
# scripts/package runs first); the native build only installs it.
set(ARCDIG_WORKBENCH_PAGE "" CACHE FILEPATH
    "The workbench page that scripts/workbench built, installed as workbench.html (empty: none)")
if(ARCDIG_WORKBENCH_PAGE AND NOT EXISTS "${ARCDIG_WORKBENCH_PAGE}")
  message(FATAL_ERROR "ARCDIG_WORKBENCH_PAGE: no such file: ${ARCDIG_WORKBENCH_PAGE} (scripts/workbench builds it)")
endif()

# Everything the build makes that `cmake --install` takes: the programs and,
# on POSIX systems, the compressed manual pages (made below). The target
# `installables` builds all of it; scripts/arcdig builds it on its first run,
# so that an install works right after that.
add_custom_target(installables DEPENDS ${ARCDIG_PROGRAMS})
set(ARCDIG_BUILT_FOR_INSTALL)
foreach(program IN LISTS ARCDIG_PROGRAMS)
  list(APPEND ARCDIG_BUILT_FOR_INSTALL "$<TARGET_FILE:${program}>")
  if(NOT WIN32 AND ARCDIG_GZIP AND EXISTS ${PROJECT_SOURCE_DIR}/docs/${program}.1)
    list(APPEND ARCDIG_BUILT_FOR_INSTALL ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1.gz)
  endif()
endforeach()
# Before anything is copied, the install makes sure that the build made all
# of it: a partial build (some of the programs only, say) stops the install
# with one message, not halfway through.
install(CODE "set(ARCDIG_BUILT_FOR_INSTALL \"${ARCDIG_BUILT_FOR_INSTALL}\")
              set(ARCDIG_BUILD_DIR \"${CMAKE_BINARY_DIR}\")")
install(CODE [[
  set(missing "")
  foreach(file IN LISTS ARCDIG_BUILT_FOR_INSTALL)
    if(NOT EXISTS "${file}")
      string(APPEND missing "\n  ${file}")
    endif()
  endforeach()
  if(missing)
    message(FATAL_ERROR "Nothing installed: the build has not made${missing}\n"
                        "Build all of it first: cmake --build ${ARCDIG_BUILD_DIR} --target installables")
  endif()
]])

if(WIN32)
  install(TARGETS ${ARCDIG_PROGRAMS} RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/readme.txt DESTINATION .)
  install(FILES ${ARCDIG_EXAMPLE_ARCHIVES} DESTINATION examples)
  if(ARCDIG_WORKBENCH_PAGE)
    install(FILES ${ARCDIG_WORKBENCH_PAGE} DESTINATION . RENAME workbench.html)
  endif()
else()
  install(TARGETS ${ARCDIG_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${ARCDIG_EXAMPLE_ARCHIVES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  # The usage text sends its readers to readme.txt. Its source has CR LF line
  # ends for Notepad; here it goes in with line feeds, as text files on a
  # POSIX system have them.
  file(READ ${PROJECT_SOURCE_DIR}/readme.txt ARCDIG_README)
  string(REPLACE "\r\n" "\n" ARCDIG_README "${ARCDIG_README}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/readme.txt "${ARCDIG_README}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/readme.txt)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/readme.txt DESTINATION ${CMAKE_INSTALL_DOCDIR})
  if(ARCDIG_WORKBENCH_PAGE)
    install(FILES ${ARCDIG_WORKBENCH_PAGE} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME workbench.html)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/workbench.png DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
  # What Debian asks of every package: who holds the copyright, under what terms.
  install(FILES ${PROJECT_SOURCE_DIR}/docs/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # Manual pages go in compressed, as Debian keeps them (gzip -n: no name or
  # time inside, so the same page gives the same bytes).
  foreach(program IN LISTS ARCDIG_PROGRAMS)
    set(page ${PROJECT_SOURCE_DIR}/docs/${program}.1)
    if(EXISTS ${page} AND ARCDIG_GZIP)
      set(packed ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1)
      add_custom_command(OUTPUT ${packed}.gz
                         COMMAND ${CMAKE_COMMAND} -E copy ${page} ${packed}
                         COMMAND ${ARCDIG_GZIP} -9nf ${packed}
                         DEPENDS ${page}
                         COMMENT "Compressing the manual page of ${program}")
      add_custom_target(${program}_manual_page ALL DEPENDS ${packed}.gz)
      add_dependencies(installables ${program}_manual_page)
      install(FILES ${packed}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    elseif(EXISTS ${page})
      install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
    set(completion ${PROJECT_SOURCE_DIR}/completions/${program}.bash)
    if(EXISTS ${completion})
      install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
              RENAME ${program})
    endif()
  endforeach()
endif()

set(CPACK_PACKAGE_NAME arcdig)
set(CPACK_PACKAGE_VENDOR "the arcdig authors")
# The project has no mail address for reports; the maintainer field names
# who maintains the package, as readme.txt says where reports go.
set(CPACK_PACKAGE_CONTACT "the arcdig authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list, extract and pack the files of JA2 SLF archives, and their images")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME arcdig-${PROJECT_VERSION}-win64)
  # Unpacked, the zip gives one folder, not files strewn where it lands.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # Depends: from the libraries the programs link (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The completions load only through the bash-completion package.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
  set(CPACK_PACKAGE_DESCRIPTION
      "arcdig lists and extracts the files stored in SLF archives, the library archives of the game JA2, \
by name patterns with the wildcards * and ?. arcpack packs a folder into an SLF archive the game can load, \
and checks existing archives. arcimg turns the game's STI images into PNG files and back, byte for byte \
when nothing was edited.")
endif()
include(CPack)
