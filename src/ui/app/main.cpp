// The Halvora HX-1 configurator: a tray program with one skinned main window.
#include "ui/app/orvane_app.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char** argv)
{
#ifdef __GLIBC__
    // Pictures as large as a window get mappings of their own, returned to the system when
    // freed: a window hidden in the tray drops its pictures, and they must not leave holes in
    // the heap that the process keeps.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    hx1::ui::COrvaneApp app(argc, argv, HX1_VERSION);
    return app.run();
}
