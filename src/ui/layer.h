// Start-up of the window layer.
#pragma once

namespace vardello::ui {

// Hooks the layer into the error handler: C_MSGSTOP becomes its stop box and
// init_window_layer its start-up, which ERRORSYS runs. Every program on the
// layer calls it before ERRORSYS; calling it again does no harm.
void install_window_layer();

// Creates the layer's state with its defaults and registers the common
// control classes.
void init_window_layer();

}  // namespace vardello::ui
