#pragma once
// What every fuzz target shares: a private scratch folder (the readers that take a
// file name get the input as a file there), settings and home folders of their own,
// and, in targets on Qt, Qt's log silenced (the product logs every refused input; at
// thousands of inputs a second that would be all the run does).

#ifdef QT_CORE_LIB
#include <QString>
#include <QtGlobal>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace kelvo::fuzz {

#ifdef QT_CORE_LIB
inline void DropQtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // A fatal message still ends the run (libFuzzer reports it as a crash).
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "qFatal: %s\n", text.toLocal8Bit().constData());
        std::abort();
    }
}
#endif

/// The scratch folder (made once, removed at exit).
inline const std::string& ScratchFolder() {
    static const std::string folder = [] {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/kelvo-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        static std::string removeAtExit = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return pattern;
    }();
    return folder;
}

/// Once per process: settings and home in the scratch folder, Qt's log dropped.
inline void Init() {
    const std::string& folder = ScratchFolder();
    setenv("HOME", folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
#ifdef QT_CORE_LIB
    qInstallMessageHandler(DropQtMessage);
#endif
}

/// Writes the bytes to `name` in the scratch folder (replacing it); its path.
inline std::string WriteScratchFile(const char* name, const uint8_t* data, size_t size) {
    const std::string path = ScratchFolder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

#ifdef QT_CORE_LIB
inline QString WriteScratchQFile(const char* name, const uint8_t* data, size_t size) {
    return QString::fromStdString(WriteScratchFile(name, data, size));
}
#endif

}  // namespace kelvo::fuzz
