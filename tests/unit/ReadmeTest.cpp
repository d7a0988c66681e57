#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace tessel {
namespace {

// The README shows the window in its first screen of text: an image among its first 20 lines,
// a file of the checkout (a clone has it, not only the tree it was taken in), the window's size.
TEST(Readme, ShowsTheWindowInItsFirstScreen) {
    std::ifstream in(std::string(TESSEL_SOURCE_DIR) + "/README.md");
    std::string line, image;
    for (int number = 1; number <= 20 && image.empty() && std::getline(in, line); ++number) {
        // An image's alt text may run over lines; its target closes it.
        const auto at = line.find("](");
        const auto end = line.find(')', at == std::string::npos ? 0 : at);
        if (at != std::string::npos && end != std::string::npos &&
            line.compare(end - 4, 4, ".png") == 0) {
            image = line.substr(at + 2, end - at - 2);
        }
    }
    ASSERT_FALSE(image.empty()) << "no picture in the README's first 20 lines";
    const std::string path = std::string(TESSEL_SOURCE_DIR) + "/" + image;
    int width = 0, height = 0, channels = 0;
    ASSERT_EQ(stbi_info(path.c_str(), &width, &height, &channels), 1) << path;
    EXPECT_EQ(width, 1366);
    EXPECT_EQ(height, 768);
    const std::string tracked = "git -C '" + std::string(TESSEL_SOURCE_DIR) +
                                "' ls-files --error-unmatch '" + image + "' >/dev/null 2>&1";
    // Outside a git checkout (a source package) the file's presence is what counts.
    const bool checkout =
        std::system(("git -C '" + std::string(TESSEL_SOURCE_DIR) + "' rev-parse >/dev/null 2>&1")
                        .c_str()) == 0;
    if (checkout) {
        EXPECT_EQ(std::system(tracked.c_str()), 0) << image << " is not committed";
    }
}

} // namespace
} // namespace tessel
