// Start-up routines: the standard descriptors made sure of.
#include "platform/startup.h"

#include <cerrno>
#include <fcntl.h>

#include "platform/retry.h"

namespace vesk::platform {

int startup_hook()
{
    // In order, so that each open takes the lowest free number: the one closed.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF
            && retry_interrupted([fd] { return ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY); }) < 0) {
            break;
        }
    }
    return 0;
}

int argument_hook(int&, char**&)
{
    return 0;
}

}  // namespace vesk::platform
