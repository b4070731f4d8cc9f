#include <QApplication>
#include <QMainWindow>

#include <cstdio>
#include <cstring>

#include "elfw_state.h"
#include "gui_services.h"
#include "kelvo_version.h"
#include "project_services.h"

int main(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Kelvo %s\n", KELVO_VERSION_STRING);
            return 0;
        }
    }
    QApplication app(argc, argv);
    // Upper layers hand their services to the layers below before anything runs.
    ELFW_RegisterServices();
    PROJECT_RegisterServices();
    GUI_RegisterServices();
    QApplication::setOrganizationName("Tolvan");
    QApplication::setApplicationName("Kelvo");
    QMainWindow window;
    window.setWindowTitle("Kelvo");
    window.resize(1024, 768);
    window.show();
    return app.exec();
}
