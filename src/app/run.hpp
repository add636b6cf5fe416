#pragma once

namespace kvt {

// Assembles the application (plugins in order, the setup step, the command table, the
// second-start callback), builds the application context on its own thread and runs the event
// loop until the last window closes. Ends the process: 0 normally or after handing a second start
// over, 101 on a fatal start-up failure.
[[noreturn]] void run();

}  // namespace kvt
