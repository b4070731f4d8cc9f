#include <QApplication>
#include <QMainWindow>

#include <cstdio>
#include <cstring>

#include "kelvo_version.h"

int main(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Kelvo %s\n", KELVO_VERSION_STRING);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Tolvan");
    QApplication::setApplicationName("Kelvo");
    QMainWindow window;
    window.setWindowTitle("Kelvo");
    window.resize(1024, 768);
    window.show();
    return app.exec();
}
