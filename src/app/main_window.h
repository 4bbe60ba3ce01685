// The register's main window "Form_1" (Windows program): its two menu
// popups, the context menu with the clerk's short guide, the status bar and
// the register view "browse_1", which shows the register newest first with
// the date and direction cells coloured by COLOROW2 and COLOROW.
#pragma once

#include <memory>

#include "register/register.h"
#include "ui/browse/row_source.h"

namespace vardello::app {

// Steps 1 to 6 of the window stage: defines "Form_1" with its main menu,
// context menu, status bar and register view, and closes the definition.
// Nothing is shown yet. Requires: the run state exists (MAIN, step 4).
void define_main_window();

// The register view's rows: the register table newest first, a column per
// field of the register in table order, the date cells coloured by the run
// state's CCOLOR and the direction cells by its BCOLOR (as they are when
// called). Requires: the run state exists.
std::shared_ptr<ui::RowSource> register_rows();

}  // namespace vardello::app
