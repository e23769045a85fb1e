// The two start-up routines run before the arguments are looked at.
#pragma once

namespace vesk::platform {

// Opens any of descriptors 0 to 2 that is closed on /dev/null, so that no
// file the pager opens later (the terminal, the spool copy) takes the place
// of a standard stream. Returns 0.
int startup_hook();
// May replace the argument count and vector; here it leaves them as they are.
int argument_hook(int& argc, char**& argv);

}  // namespace vesk::platform
