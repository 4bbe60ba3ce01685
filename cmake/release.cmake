# The Windows release packages, built on request:
#
#   cmake --build --preset windows --target release
#
# gives build/windows/vardello-<version>-win64.zip with one folder
# vardello-<version>/ holding
#   vardello.exe          the register program
#   vardello-tool.exe     its command-line companion
#   zqvmailer.dbf         an empty register table, made by the packaged tool,
#                         without a code page mark
#   user-guide.html       the clerk's guide as a page for any web browser
#   user-guide.md         the same guide as text
#   screenshots/          the guide's pictures, which both forms link
#
# The empty table is made by running the packaged vardello-tool.exe through
# the cross-compiling emulator (Wine), so the table in the package is always
# the one the shipped tool creates. The HTML guide is made from the Markdown
# one by cmake/user_guide_html.py with Debian's python3-markdown.
#
# Beside the zip, build/windows/vardello-<version>.msi installs the same
# files per user, without an administrator (cmake/vardello.wxs, built by
# cmake/msi_package.sh with Debian's wixl and msibuild): the programs and the
# guide in %LOCALAPPDATA%\Programs\Vardello, Start menu entries for the
# register and the guide, and the empty register in Documents\Vardello when
# that folder has none. The package's version, name and publisher are those
# of src/res/version.h. Included from src/app/CMakeLists.txt on Windows
# builds only.
if(NOT WIN32)
  return()
endif()

set(VARDELLO_RELEASE_NAME "vardello-${PROJECT_VERSION}")
set(VARDELLO_RELEASE_ROOT "${CMAKE_BINARY_DIR}/release")
set(VARDELLO_RELEASE_STAGE "${VARDELLO_RELEASE_ROOT}/${VARDELLO_RELEASE_NAME}")
set(VARDELLO_RELEASE_ZIP "${CMAKE_BINARY_DIR}/${VARDELLO_RELEASE_NAME}-win64.zip")
set(VARDELLO_RELEASE_MSI "${CMAKE_BINARY_DIR}/${VARDELLO_RELEASE_NAME}.msi")

# Name, publisher and version as the programs' own version information
# states them.
set(VARDELLO_VERSION_HEADER "${PROJECT_SOURCE_DIR}/src/res/version.h")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VARDELLO_VERSION_HEADER}")
file(READ "${VARDELLO_VERSION_HEADER}" version_header)
foreach(item PRODUCT_NAME COMPANY_NAME VERSION_MAJOR VERSION_MINOR)
  if(NOT version_header MATCHES "#define VARDELLO_${item} \"?([^\"\n]+)\"?\n")
    message(FATAL_ERROR "src/res/version.h defines no VARDELLO_${item}")
  endif()
  set(VARDELLO_${item} "${CMAKE_MATCH_1}")
endforeach()
set(VARDELLO_MSI_VERSION "${VARDELLO_VERSION_MAJOR}.${VARDELLO_VERSION_MINOR}.0")
if(NOT "${VARDELLO_VERSION_MAJOR}.${VARDELLO_VERSION_MINOR}" VERSION_EQUAL PROJECT_VERSION)
  message(FATAL_ERROR "src/res/version.h says ${VARDELLO_VERSION_MAJOR}.${VARDELLO_VERSION_MINOR}, "
                      "the project ${PROJECT_VERSION}")
endif()
set(VARDELLO_MSI_SCRIPT "${PROJECT_SOURCE_DIR}/cmake/msi_package.sh")
set(VARDELLO_MSI_SOURCES "${VARDELLO_MSI_SCRIPT}" "${PROJECT_SOURCE_DIR}/cmake/vardello.wxs"
    "${PROJECT_SOURCE_DIR}/cmake/msi_register.sql" "${PROJECT_SOURCE_DIR}/src/res/vardello.ico")

set(VARDELLO_RELEASE_GUIDE "${PROJECT_SOURCE_DIR}/docs/user-guide.md")
# The screenshots the guide links (as screenshots/NAME.png, which is where
# they are in the package too), read from the guide; a change of the guide
# runs the configuration again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VARDELLO_RELEASE_GUIDE}")
file(READ "${VARDELLO_RELEASE_GUIDE}" VARDELLO_RELEASE_GUIDE_TEXT)
string(REGEX MATCHALL "\\(screenshots/[A-Za-z0-9_.-]+\\.png\\)" VARDELLO_RELEASE_LINKS
       "${VARDELLO_RELEASE_GUIDE_TEXT}")
list(REMOVE_DUPLICATES VARDELLO_RELEASE_LINKS)
set(VARDELLO_RELEASE_SCREENSHOTS "")
foreach(link IN LISTS VARDELLO_RELEASE_LINKS)
  string(REGEX REPLACE "^\\(screenshots/(.*)\\)$" "\\1" name "${link}")
  list(APPEND VARDELLO_RELEASE_SCREENSHOTS "${PROJECT_SOURCE_DIR}/docs/screenshots/${name}")
endforeach()

# Debian's own interpreter, which has the packaged markdown module.
find_program(VARDELLO_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
set(VARDELLO_RELEASE_HTML_SCRIPT "${PROJECT_SOURCE_DIR}/cmake/user_guide_html.py")

if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(VARDELLO_RELEASE_RUN ${CMAKE_CROSSCOMPILING_EMULATOR})
else()
  set(VARDELLO_RELEASE_RUN "")
endif()

# The programs go without their debugging information (a tenth of the size).
set(VARDELLO_RELEASE_STRIP "")
if(CMAKE_STRIP)
  set(VARDELLO_RELEASE_STRIP COMMAND "${CMAKE_STRIP}" --strip-debug
      "${VARDELLO_RELEASE_STAGE}/vardello.exe" "${VARDELLO_RELEASE_STAGE}/vardello-tool.exe")
endif()

add_custom_command(
  OUTPUT "${VARDELLO_RELEASE_ZIP}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${VARDELLO_RELEASE_ROOT}" "${VARDELLO_RELEASE_ZIP}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${VARDELLO_RELEASE_STAGE}/screenshots"
  COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:vardello>" "$<TARGET_FILE:vardello-tool>"
          "${VARDELLO_RELEASE_GUIDE}" "${VARDELLO_RELEASE_STAGE}/"
  ${VARDELLO_RELEASE_STRIP}
  COMMAND "${CMAKE_COMMAND}" -E copy ${VARDELLO_RELEASE_SCREENSHOTS}
          "${VARDELLO_RELEASE_STAGE}/screenshots/"
  COMMAND "${VARDELLO_SYSTEM_PYTHON}" "${VARDELLO_RELEASE_HTML_SCRIPT}"
          "${VARDELLO_RELEASE_GUIDE}" "${VARDELLO_RELEASE_STAGE}/user-guide.html"
  # Relative name, run inside the stage: the emulator's file names are the
  # program's own, not this machine's.
  # Without a code page mark: whichever machine builds the package, the
  # machine that gets it decides (the installer marks it there).
  COMMAND "${CMAKE_COMMAND}" -E chdir "${VARDELLO_RELEASE_STAGE}"
          ${VARDELLO_RELEASE_RUN} "${VARDELLO_RELEASE_STAGE}/vardello-tool.exe" create zqvmailer
  COMMAND "${CMAKE_COMMAND}" -E chdir "${VARDELLO_RELEASE_STAGE}"
          ${VARDELLO_RELEASE_RUN} "${VARDELLO_RELEASE_STAGE}/vardello-tool.exe" code-page zqvmailer 0
  COMMAND "${CMAKE_COMMAND}" -E chdir "${VARDELLO_RELEASE_ROOT}"
          "${CMAKE_COMMAND}" -E tar cf "${VARDELLO_RELEASE_ZIP}" --format=zip
          "${VARDELLO_RELEASE_NAME}"
  DEPENDS vardello vardello-tool "${VARDELLO_RELEASE_GUIDE}" ${VARDELLO_RELEASE_SCREENSHOTS}
          "${VARDELLO_RELEASE_HTML_SCRIPT}"
  COMMENT "Packaging ${VARDELLO_RELEASE_NAME}-win64.zip"
  VERBATIM)

# The installer packs the zip's staged folder.
add_custom_command(
  OUTPUT "${VARDELLO_RELEASE_MSI}"
  COMMAND "${VARDELLO_MSI_SCRIPT}" "${VARDELLO_RELEASE_STAGE}" "${VARDELLO_MSI_VERSION}"
          "${VARDELLO_PRODUCT_NAME}" "${VARDELLO_COMPANY_NAME}"
          "${PROJECT_SOURCE_DIR}/src/res/vardello.ico" "${VARDELLO_RELEASE_MSI}"
  DEPENDS "${VARDELLO_RELEASE_ZIP}" ${VARDELLO_MSI_SOURCES}
  COMMENT "Packaging ${VARDELLO_RELEASE_NAME}.msi"
  VERBATIM)

add_custom_target(release DEPENDS "${VARDELLO_RELEASE_ZIP}" "${VARDELLO_RELEASE_MSI}")
