// Every test program runs with a home and settings folders of its own, made
// fresh in the system's temporary folder when the program starts and removed
// when it ends: a test never reads or writes the user's own settings, and never
// sees what an earlier test left behind. Programs a test starts inherit them.
// Linked into every test program by kelvo_add_gtest.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class TestHome {
public:
    TestHome() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelvo-test-home-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();  // no place of its own: writing the user's is worse
        root_ = pattern;
        setenv("HOME", root_.c_str(), 1);
        for (const auto& [variable, folder] : {std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_DATA_HOME", ".local/share"},
                                               std::pair{"XDG_CACHE_HOME", ".cache"}, std::pair{"XDG_STATE_HOME", ".local/state"}}) {
            const std::filesystem::path path = root_ / folder;
            std::error_code ec;
            std::filesystem::create_directories(path, ec);
            setenv(variable, path.c_str(), 1);
        }
    }
    ~TestHome() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

private:
    std::filesystem::path root_;
};

const TestHome kTestHome;

}  // namespace
