#pragma once

namespace quirn::host {

// The whole host program: 0 when the event loop ran to its end, 1 when the window or the
// application library could not be started.
int hostMain(int argc, char** argv);

} // namespace quirn::host
