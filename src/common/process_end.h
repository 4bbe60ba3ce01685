// The end of a process whose work is done and whose files are closed.
#pragma once

namespace vardello {

// Flushes every C stream and ends the process with exit code `code`.
//
// Under Wine a process that ends the usual way (ExitProcess) runs the
// finalisers of the unix libraries behind Wine, and there the C library's
// loader now and then stops with "Inconsistency detected by ld.so:
// dl-fini.c: ... Assertion ... failed!" and exit code 127, after the program
// had done all its work: about once in ten thousand ends on a busy machine.
// Under Wine the process is therefore ended outright, which skips those
// finalisers; on Windows and natively it ends the usual way.
[[noreturn]] void end_process(int code);

}  // namespace vardello
