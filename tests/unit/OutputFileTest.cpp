#include "platform/OutputFile.h"
#include "files/SettingsFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tessel {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder of its own per test, removed with everything in it; the file-size limit and the
// signal a write past it raises are put back whatever the test did.
class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::path(::testing::TempDir()) /
                 ("tessel_output_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &savedLimit), 0);
        savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    }
    void TearDown() override {
        ::setrlimit(RLIMIT_FSIZE, &savedLimit);
        std::signal(SIGXFSZ, savedSignal);
        fs::remove_all(folder);
    }
    // The names in the folder, to see that no temporary is left behind.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path folder;
    rlimit savedLimit{};
    void (*savedSignal)(int) = SIG_DFL;
};

// A link where the old writer put its temporary, pointing outside the folder, is never written
// through: its target keeps its text and the settings file becomes a file of its own.
TEST_F(OutputFileTest, TemporariesNeverFollowALink) {
    const fs::path outside = folder / "outside.txt";
    std::ofstream(outside) << "precious";
    const fs::path settings = folder / "s.json";
    fs::create_symlink(outside, folder / "s.json.new");
    ASSERT_EQ(saveSettings(settings.string(), Choices()), "");
    EXPECT_EQ(contentOf(outside), "precious");
    EXPECT_FALSE(fs::is_symlink(settings));
    EXPECT_EQ(contentOf(settings), settingsText(Choices()));
    EXPECT_EQ(names(), (std::vector<std::string>{"outside.txt", "s.json", "s.json.new"}));
}

// Whatever makes a write fail, the message names the file and the system's reason, the old file
// stays as it was and no temporary is left.
TEST_F(OutputFileTest, FailuresNameTheFileAndTheReasonAndLeaveNothing) {
    const fs::path file = folder / "s.json";
    ASSERT_EQ(replaceFileAtomically(file.string(), "old"), "");
    fs::create_directory(folder / "adir");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

    struct Case {
        fs::path path;
        std::string text;
        std::string reason;
    };
    const Case cases[] = {
        {folder / "adir", "x", "Is a directory"},
        {folder / "fifo", "x", "not a regular file"},
        {folder / "missing" / "s.json", "x",
         "no folder " + (folder / "missing").string() + ": No such file or directory"},
        // Past the file-size limit set below, as a full disk fails a write.
        {file, std::string(4096, 'x'), "File too large"},
    };
    rlimit small = savedLimit;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    for (const Case& c : cases) {
        EXPECT_EQ(replaceFileAtomically(c.path.string(), c.text),
                  "could not write " + c.path.string() + ": " + c.reason);
    }
    EXPECT_EQ(contentOf(file), "old");
    EXPECT_EQ(names(), (std::vector<std::string>{"adir", "fifo", "s.json"}));
    EXPECT_TRUE(fs::is_empty(folder / "adir"));
}

// A path that is a link is never replaced by a file of its own and nothing is made in the link's
// folder (once, /dev/stdout was renamed over as root): the file it names is replaced in its own
// folder, and a link to what is not a regular file is refused.
TEST_F(OutputFileTest, ALinkIsWrittenThroughNeverReplaced) {
    fs::create_directory(folder / "links");
    fs::create_directory(folder / "real");
    const fs::path target = folder / "real" / "map.json";
    std::ofstream(target) << "old";
    ASSERT_EQ(::mkfifo((folder / "real" / "fifo").c_str(), 0600), 0);
    fs::create_symlink(target, folder / "links" / "map.json");
    fs::create_symlink(folder / "real" / "fifo", folder / "links" / "fifo");
    fs::create_symlink(folder / "real" / "new.json", folder / "links" / "new.json");

    EXPECT_EQ(replaceFileAtomically((folder / "links" / "map.json").string(), "new"), "");
    EXPECT_TRUE(fs::is_symlink(folder / "links" / "map.json"));
    EXPECT_EQ(contentOf(target), "new");
    EXPECT_EQ(replaceFileAtomically((folder / "links" / "fifo").string(), "x"),
              "could not write " + (folder / "links" / "fifo").string() + ": not a regular file");
    // A dangling link's target is made where the link points.
    EXPECT_EQ(replaceFileAtomically((folder / "links" / "new.json").string(), "made"), "");
    EXPECT_EQ(contentOf(folder / "real" / "new.json"), "made");
    EXPECT_TRUE(fs::is_symlink(folder / "links" / "new.json"));

    std::vector<std::string> inLinks;
    for (const auto& entry : fs::directory_iterator(folder / "links")) {
        inLinks.push_back(entry.path().filename().string());
    }
    std::sort(inLinks.begin(), inLinks.end());
    EXPECT_EQ(inLinks, (std::vector<std::string>{"fifo", "map.json", "new.json"}));
}

// Two programs saving at once: each save succeeds and the file is always one whole text.
TEST_F(OutputFileTest, ConcurrentSavesNeverMix) {
    const fs::path file = folder / "s.json";
    Choices a;
    Choices b;
    b.stride = 32;
    b.sharedSize = validatedSize("1024", maxSharedSize);
    const auto saveMany = [&](const Choices& s, std::string* firstError) {
        for (int i = 0; i < 300; ++i) {
            const std::string error = saveSettings(file.string(), s);
            if (!error.empty() && firstError->empty()) {
                *firstError = error;
            }
        }
    };
    std::string errorA, errorB;
    std::atomic<int> running{2};
    const auto saveAndSignal = [&](const Choices& s, std::string* error) {
        saveMany(s, error);
        --running;
    };
    std::thread first(saveAndSignal, a, &errorA);
    std::thread second(saveAndSignal, b, &errorB);
    // Read while they write, and once more after.
    int wholeReads = 0;
    for (bool last = false; !last;) {
        last = running == 0;
        const std::string text = contentOf(file);
        if (!text.empty()) {
            EXPECT_TRUE(text == settingsText(a) || text == settingsText(b)) << text;
            ++wholeReads;
        }
    }
    first.join();
    second.join();
    EXPECT_EQ(errorA, "");
    EXPECT_EQ(errorB, "");
    const LoadedSettings loaded = loadSettings(file.string());
    EXPECT_EQ(loaded.warning, "");
    EXPECT_TRUE(loaded.choices == a || loaded.choices == b);
    EXPECT_EQ(names(), std::vector<std::string>{"s.json"});
    EXPECT_GT(wholeReads, 0);
}

// An output that is not a regular file is refused at once instead of blocking on a FIFO with no
// reader; a regular file is truncated and written where asked.
TEST_F(OutputFileTest, OpensOnlyRegularFilesAndWritesInPlace) {
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(outputPathProblem((folder / "fifo").string()), "not a regular file");
    EXPECT_EQ(outputPathProblem(folder.string()), "Is a directory");
    EXPECT_EQ(outputPathProblem((folder / "new.csv").string()), "");
    fs::create_symlink(folder / "nowhere", folder / "dangling");
    EXPECT_EQ(outputPathProblem((folder / "dangling").string()), "");
    try {
        OutputFile fifo((folder / "fifo").string());
        ADD_FAILURE() << "a FIFO was opened";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "could not write " + (folder / "fifo").string() + ": not a regular file");
    }

    const fs::path path = folder / "out.json";
    std::ofstream(path) << "an older and longer text";
    OutputFile out(path.string());
    out.append("[]\n");
    out.writeAt(1, "1]\n");
    EXPECT_EQ(out.size(), 4);
    EXPECT_EQ(contentOf(path), "[1]\n");
}

// An output is refused where it would write over an input or another output: the same file
// through a link or a hard link, or the same new path spelled another way; distinct files and a
// distinct new path are not.
TEST_F(OutputFileTest, AnOutputNeverWritesOverAnInput) {
    const fs::path shader = folder / "a.comp";
    const fs::path header = folder / "b.h";
    std::ofstream(shader) << "x";
    std::ofstream(header) << "y";
    fs::create_symlink(shader, folder / "link.comp");
    fs::create_hard_link(header, folder / "hard.h");
    const std::vector<NamedPath> inputs{{"the shader", shader.string()},
                                        {"the included file", header.string()}};
    const struct {
        std::vector<NamedPath> outputs;
        std::string said;
    } cases[] = {
        {{{"--sarif", (folder / "link.comp").string()}},
         "--sarif '" + (folder / "link.comp").string() + "' is the shader '" + shader.string() +
             "'"},
        {{{"--csv", (folder / "hard.h").string()}},
         "--csv '" + (folder / "hard.h").string() + "' is the included file '" + header.string() +
             "'"},
        {{{"--csv", (folder / "new.out").string()},
          {"--json", (folder / "." / "new.out").string()}},
         "--json '" + (folder / "." / "new.out").string() + "' is also --csv '" +
             (folder / "new.out").string() + "'"},
        {{{"--csv", (folder / "a.csv").string()}, {"--json", (folder / "a.json").string()}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        EXPECT_EQ(outputOverInput(c.outputs, inputs), c.said);
    }
}

} // namespace
} // namespace tessel
