/* A deliberate fault for the scenarios of the test guest (scripts/vm-test.sh
 * with BURNWRIGHT_VM_BREAK=sg-direction): preloaded into the program, it turns
 * the data direction of every SG_IO request round (device-to-host becomes
 * host-to-device and back) before the kernel sees it. The scenarios that reach
 * a writer over mass storage must then fail: that shows they can. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <scsi/sg.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/ioctl.h>

int ioctl(int fd, unsigned long request, ...) {
    static int (*real)(int, unsigned long, ...);
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (!real)
        real = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    if (request == SG_IO && arg) {
        sg_io_hdr_t* header = arg;
        if (header->dxfer_direction == SG_DXFER_FROM_DEV)
            header->dxfer_direction = SG_DXFER_TO_DEV;
        else if (header->dxfer_direction == SG_DXFER_TO_DEV)
            header->dxfer_direction = SG_DXFER_FROM_DEV;
    }
    return real(fd, request, arg);
}
