# Installation and the Debian package.
# `cmake --install build --prefix P` lays out an installed copy that runs from wherever P is:
#   P/bin/vexel                                 the program (run path $ORIGIN/../lib)
#   P/lib/librtm.so, libvexel_host.so           the engine and the host layer
#   P/lib/vexel/pkgIndex.tcl                    the engine's Tcl package for a plain tclsh
#   P/share/vexel/                              the data vexel finds beside itself (vexel_data_dir.h):
#       yosys/ (the synthesis flow, its map files, the blocks' logic models), the sample designs,
#       schema/ (the JSON Schemas of the --json outputs)
#   P/share/man/man1/vexel.1                    the manual page, made from `vexel help`
#   P/share/bash-completion/completions/vexel   completion of commands, options, -ini keys, files
# `cpack -G DEB` in the build folder (the target vexel_deb) makes vexel_VERSION_ARCH.deb of the
# same files under /usr, with the Debian packages it needs at run time declared.

install(TARGETS vexel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS rtm vexel_host LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The Tcl package's index, one folder below the library it loads.
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/install/pkgIndex.tcl
     CONTENT "package ifneeded ::velmora::rtm_internal 1.0 [list load [file join [file dirname $dir] $<TARGET_FILE_NAME:rtm>] Rtm_internal]\n")
install(FILES ${PROJECT_BINARY_DIR}/install/pkgIndex.tcl DESTINATION ${CMAKE_INSTALL_LIBDIR}/vexel)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/designs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vexel)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/schema/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vexel/schema
        FILES_MATCHING PATTERN "*.json")

# The manual page: the program's own help text, turned into roff by the program.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/install/vexel.1
                   COMMAND vexel help --man > ${PROJECT_BINARY_DIR}/install/vexel.1
                   DEPENDS vexel VERBATIM)
add_custom_target(vexel_man ALL DEPENDS ${PROJECT_BINARY_DIR}/install/vexel.1)
install(FILES ${PROJECT_BINARY_DIR}/install/vexel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/tools/vexel/completion/vexel
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The Debian package. Its dependencies are the tools it runs (Yosys, ABC) and the packages of the
# libraries the program and its libraries link (Tcl 8.6, oneTBB, zlib, the C and C++ runtimes;
# tests/tools/install_package checks them against ldd).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Vexel-Retimer developers <vexel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "register retiming for FPGA designs")
set(CPACK_PACKAGE_DESCRIPTION
    "vexel moves the registers of a placed and routed FPGA design across its logic into the\ndevice's routing-register slots, so that every clock reaches the highest frequency timing\nallows. It reads Verilog (through Yosys) or BLIF, proves its result with Yosys and ABC\nand writes reports and a report page.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # vexel_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "yosys, berkeley-abc, libtcl8.6, libtbb12, zlib1g, libstdc++6, libgcc-s1, libc6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion, man-db")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "chromium")
set(CPACK_STRIP_FILES ON)
include(CPack)
add_custom_target(vexel_deb
                  COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${PROJECT_BINARY_DIR}/CPackConfig.cmake -B ${PROJECT_BINARY_DIR}/package
                  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
                  DEPENDS vexel rtm vexel_host vexel_man
                  COMMENT "Debian package")
