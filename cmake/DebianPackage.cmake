# The Debian package of make deb: CPack's DEB generator over the install rules, which here also
# put in place what Debian wants beside the programs (lintian checks it in CI): the manual pages
# and the changelog compressed with gzip -9n, and the copyright file.

# The address the project's commits carry.
set(QUORVEL_PACKAGE_MAINTAINER
  "QUORVEL developers <maintainers@users.noreply.c-seed-a7e819bd.example>"
  CACHE STRING "The Maintainer of the Debian package")

# The package's version is the one the programs print.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/text/program_info.h version_line REGEX "kVersionText = ")
string(REGEX REPLACE ".*kVersionText = \"([^\"]+)\".*" "\\1" package_version "${version_line}")
# The changelog's newest entry must be that version, or lintian and apt show a wrong history.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_line LIMIT_COUNT 1)
if(NOT changelog_line MATCHES "^quorvel \\(${package_version}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with \"${changelog_line}\": its newest entry "
    "must be for ${package_version}, the version in src/text/program_info.h")
endif()

# Compressed without a name or time stamp, so that the same sources give the same package.
find_program(QUORVEL_GZIP gzip REQUIRED)
set(package_files ${PROJECT_BINARY_DIR}/debian-package)
set(compressed)
foreach(source man/quorvel.1 man/quorvel-show.1 packaging/changelog)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${package_files}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${package_files}/${name}
    COMMAND ${QUORVEL_GZIP} -9nf ${package_files}/${name}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    VERBATIM)
  list(APPEND compressed ${package_files}/${name}.gz)
endforeach()
add_custom_target(quorvel_debian_files ALL DEPENDS ${compressed})

install(FILES ${package_files}/quorvel.1.gz ${package_files}/quorvel-show.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${package_files}/changelog.gz packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvel)

# libzip is opened with dlopen when the first archive is (src/archive/libzip.cc), so
# dpkg-shlibdeps cannot see it. The package depends on the runtime package of the libzip-dev
# built against, from the version that has every function the programs look up, as
# dpkg-shlibdeps would have it from that package's symbols file.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUORVEL_PACKAGE_LIBZIP REQUIRED libzip)
list(FILTER QUORVEL_PACKAGE_LIBZIP_LINK_LIBRARIES INCLUDE REGEX "libzip\\.so$")
if(NOT QUORVEL_PACKAGE_LIBZIP_LINK_LIBRARIES)
  message(FATAL_ERROR "libzip-dev's libzip.so not found")
endif()
list(GET QUORVEL_PACKAGE_LIBZIP_LINK_LIBRARIES 0 libzip_link)
file(REAL_PATH ${libzip_link} libzip_file)
execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${libzip_file} OUTPUT_VARIABLE libzip_headers
  COMMAND_ERROR_IS_FATAL ANY)
if(NOT libzip_headers MATCHES "SONAME +([^ \n]+)")
  message(FATAL_ERROR "${libzip_file} names no SONAME")
endif()
set(libzip_soname ${CMAKE_MATCH_1})
file(READ ${PROJECT_SOURCE_DIR}/src/archive/libzip.cc libzip_loader)
string(FIND "${libzip_loader}" "\"${libzip_soname}\"" soname_at)
if(soname_at EQUAL -1)
  message(FATAL_ERROR "libzip-dev's library is ${libzip_soname}, which src/archive/libzip.cc "
    "does not open: the package would depend on a libzip the programs cannot load")
endif()
execute_process(COMMAND dpkg-query -S ${libzip_file} OUTPUT_VARIABLE libzip_owner
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE ":.*" "" libzip_package "${libzip_owner}")          # libzip4
string(REGEX REPLACE ": .*" "" libzip_package_arch "${libzip_owner}")    # libzip4:amd64
execute_process(COMMAND dpkg-query --control-path ${libzip_package_arch} symbols
  OUTPUT_VARIABLE libzip_symbols_file OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE no_symbols)
set(libzip_version)
if(no_symbols EQUAL 0 AND EXISTS "${libzip_symbols_file}")
  file(STRINGS ${libzip_symbols_file} libzip_symbols REGEX "^ zip_")
  string(REGEX MATCHALL "\"zip_[a-z_]+\"" used_functions "${libzip_loader}")
  foreach(function IN LISTS used_functions)
    string(REPLACE "\"" "" function ${function})
    set(found)
    foreach(line IN LISTS libzip_symbols)
      if(line MATCHES "^ ${function}@[^ ]+ ([^ ]+)")
        set(found ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "${libzip_package} has no ${function}, which src/archive/libzip.cc "
        "looks up")
    endif()
    if(libzip_version)
      execute_process(COMMAND dpkg --compare-versions ${found} gt ${libzip_version}
        RESULT_VARIABLE older)
      if(older EQUAL 0)
        set(libzip_version ${found})
      endif()
    else()
      set(libzip_version ${found})
    endif()
  endforeach()
endif()
if(libzip_version)
  set(libzip_dependency "${libzip_package} (>= ${libzip_version})")
else()
  set(libzip_dependency "${libzip_package}")
endif()
message(STATUS "The Debian package depends on ${libzip_dependency} (${libzip_soname})")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${package_version})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "post text files as messages into QWK reply packets")
set(CPACK_PACKAGE_DESCRIPTION
  "QWK is how bulletin-board systems do offline mail: an offline mail reader
collects the replies in a reply packet (BBSID.MSG, usually zipped into
BBSID.REP) that it uploads to the board on the next call.

quorvel posts a plain text file into such a reply packet, as one message or,
for long texts, as numbered parts; with a group list it posts a copy to every
recipient, each into the reply packet of that recipient's board.
quorvel-show lists and checks what reply packets hold before the upload.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${libzip_dependency}")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_QUORVEL_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianStrip.cmake)
# Folders as Debian has them, whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
