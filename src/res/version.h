// The product's name and version as Windows shows them in a program's
// properties, shared by the resource scripts of vardello.exe and
// vardello-tool.exe (read by the resource compiler's preprocessor: macros
// only). tests/resources reads them back from the built programs.
#pragma once

#define VARDELLO_PRODUCT_NAME "Vardello Free Edition"
#define VARDELLO_COMPANY_NAME "Vardello"
#define VARDELLO_COPYRIGHT "Published by Vardello, free for personal and small business use"
// The version. cmake/release.cmake gives it to the installer package. The
// Windows suite builds the same programs under a later version, for its
// upgrade test, by defining these three before this header.
#ifndef VARDELLO_VERSION_MAJOR
#define VARDELLO_VERSION_MAJOR 1
#define VARDELLO_VERSION_MINOR 5
#define VARDELLO_VERSION_TEXT "1.5"
#endif

// The programs' icon, the first icon group of each program file, which is
// the one a file manager shows. Numbered, not named: the main window looks
// its icon up by the name "Look.ico", and this icon must not answer that.
#define VARDELLO_ICON 1
