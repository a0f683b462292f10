// The Halvora HX-1 configurator: a tray program with one skinned main window.
#include "ui/app/orvane_app.h"

int main(int argc, char** argv)
{
    hx1::ui::COrvaneApp app(argc, argv, HX1_VERSION);
    return app.run();
}
