// The two start-up routines run before the arguments are looked at. Here
// they leave everything as it is.
#pragma once

namespace vesk::platform {

int startup_hook();
// May replace the argument count and vector.
int argument_hook(int& argc, char**& argv);

}  // namespace vesk::platform
