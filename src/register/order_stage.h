// The order stage of MAIN: both register indexes rebuilt and opened as orders
// 1 and 2, order 1 in control, the table on its first record.
#pragma once

#include <string>

#include "common/callstack.h"

namespace vardello::reg {

// Works on the table of the current work area; the index files theorder.ntx
// and theorder2.ntx go to the working directory.
void order_stage(CallSite where = CallSite());
// The same with the index files in `folder` ("" = the working directory),
// for the tool, which works on tables anywhere.
void order_stage(const std::string& folder, CallSite where = CallSite());

}  // namespace vardello::reg
