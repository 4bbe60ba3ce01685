// What the dispatcher needs from the life of windows (window_life.cpp).
#pragma once

namespace vardello::ui::detail {

// After a close or a hide of window `index`: hands the modal state and the
// focus back to its owner.
void restore_owner(int index);

}  // namespace vardello::ui::detail
