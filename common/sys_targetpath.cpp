#include "sys_targetpath.h"

namespace fs = std::filesystem;

namespace {

// Whether `path` is `root` or lies below it, comparing whole components.
bool IsWithin(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator of the root
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

}  // namespace

bool SYS_ConfineTargetPath(const fs::path& fileRoot, const std::string& name, fs::path& resolved, bool forRemoval) {
    if (fileRoot.empty() || name.empty()) return false;
    // Target programs may be written for hosts that separate with '\' and
    // name drives ("C:"): both count as separators and roots here as well.
    if (name.size() >= 2 && name[1] == ':') return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    fs::path relative;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = name.find_first_of("/\\", start);
        const std::string element = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (element == "..") return false;
        if (!element.empty() && element != ".") relative /= element;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (relative.empty() || name.back() == '/' || name.back() == '\\') return false;

    // Confinement by canonical paths: the folder that receives the file must
    // lie inside the root once symbolic links and ".." are resolved, and a
    // final element that is a symbolic link must point inside it as well.
    std::error_code ec;
    const fs::path root = fs::canonical(fileRoot, ec);
    if (ec) return false;
    const fs::path joined = root / relative;
    const fs::path parent = fs::canonical(joined.parent_path(), ec);
    if (ec || !IsWithin(parent, root)) return false;
    const fs::path final = parent / joined.filename();
    const fs::file_status linkStatus = fs::symlink_status(final, ec);
    if (fs::is_symlink(linkStatus)) {
        if (forRemoval) return false;  // links are never removed
        const fs::path target = fs::canonical(final, ec);
        if (ec || !IsWithin(target, root)) return false;  // dangling or pointing outside
        resolved = target;
    } else {
        resolved = final;
    }
    if (fs::is_directory(resolved, ec)) return false;
    return true;
}
