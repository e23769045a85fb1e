// Start-up routines: nothing to do on this system.
#include "platform/startup.h"

namespace vesk::platform {

int startup_hook()
{
    return 0;
}

int argument_hook(int&, char**&)
{
    return 0;
}

}  // namespace vesk::platform
