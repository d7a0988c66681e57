#include "app/WindowExports.h"

#include "files/InspectReport.h"

#include "app/PictureExport.h"
#include "files/Csv.h"
#include "files/Exporter.h"
#include "files/PicturePng.h"
#include "files/SweepReport.h"
#include "files/WidgetMapFile.h"
#include "platform/Diagnostics.h"
#include "platform/Gl.h"

#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <stdexcept>

namespace tessel {
namespace {

// The back buffer's pixels as RGB rows, the top row first.
std::vector<unsigned char> windowPixels(int width, int height) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) *
                                      static_cast<std::size_t>(height) * 3);
    // The window's buffer may be multisampled: a blit into a single-sample renderbuffer resolves
    // it the way the swap does, so the file holds the pixels as shown.
    struct ResolveTarget {
        GLuint resolved = 0;
        GLuint framebuffer = 0;
        ~ResolveTarget() {
            GlRaiseSuspension suspension;
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteRenderbuffers(1, &resolved);
        }
    } target;
    GLuint& resolved = target.resolved;
    GLuint& framebuffer = target.framebuffer;
    glGenRenderbuffers(1, &resolved);
    glBindRenderbuffer(GL_RENDERBUFFER, resolved);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolved);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // GL's rows start at the bottom, the file's at the top.
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height / 2; ++y) {
        std::swap_ranges(pixels.begin() + static_cast<long>(y * row),
                         pixels.begin() + static_cast<long>((y + 1) * row),
                         pixels.begin() + static_cast<long>((height - 1 - y) * row));
    }
    return pixels;
}

} // namespace

WindowExports::WindowExports(Window& window) : window(window) {
    if (const char* path = std::getenv("BANK_CONFLICTS_WIDGETS"); path != nullptr) {
        widgetMapPath = path;
    }
}

ExportOutcome WindowExports::saveSeries(const RendererInfo& renderer,
                                        const std::vector<StudyRow>& rows,
                                        const TimingSeries& last) const {
    const std::string stem = unusedStem(exportStem(std::time(nullptr)), {".csv", "-samples.csv"});
    std::string error = writeTextFile(stem + ".csv", seriesCsv(renderer, rows));
    if (error.empty()) {
        error = writeTextFile(stem + "-samples.csv",
                              samplesCsv(last.kernelSamples(), last.referenceSamples()));
    }
    return {error, stem + ".csv and " + stem + "-samples.csv"};
}

ExportOutcome WindowExports::saveScan(const std::vector<StudyRow>& rows) const {
    std::string csv = sweepCsvHeader();
    for (const StudyRow& row : rows) {
        csv += sweepCsvRow(row);
    }
    const std::string stem = unusedStem(exportStem(std::time(nullptr), "scan"), {".csv"});
    return {writeTextFile(stem + ".csv", csv), stem + ".csv"};
}

ExportOutcome WindowExports::saveInspection(const Inspection& inspection) const {
    std::string csv = inspectTable().csvHeader();
    for (const SiteFigures& site : inspection.sites) {
        csv += inspectTable().csvRow(site);
    }
    const std::string stem = unusedStem(exportStem(std::time(nullptr), "inspect"), {".csv"});
    return {writeTextFile(stem + ".csv", csv), stem + ".csv"};
}

std::vector<unsigned char> WindowExports::capturedWindow(const char* what) const {
    const auto width = static_cast<int>(window.width());
    const auto height = static_cast<int>(window.height());
    GLint largest = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
    if (width > largest || height > largest) {
        throw std::runtime_error(std::string("could not save ") + what + ": " +
                                 std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels is larger than the driver's largest image, " +
                                 std::to_string(largest) + " x " + std::to_string(largest));
    }
    try {
        return windowPixels(width, height);
    } catch (const std::exception& e) {
        // The window's pixels could not be had (memory, a driver limit): the export fails, the
        // program goes on.
        throw std::runtime_error(std::string("could not save ") + what + ": " + e.what());
    }
}

ExportOutcome WindowExports::saveScreenshot() const {
    ExportOutcome outcome;
    try {
        const std::vector<unsigned char> pixels = capturedWindow("the window");
        outcome.saved = unusedStem(exportStem(std::time(nullptr)), {".png"}) + ".png";
        outcome.error = writePng(outcome.saved, static_cast<int>(window.width()),
                                 static_cast<int>(window.height()), pixels);
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    return outcome;
}

ExportOutcome WindowExports::savePicture(const ConflictPicture& picture, const SlideText& words,
                                         const ConflictPicture* pinned,
                                         const SlideText& pinnedWords, Theme theme,
                                         int scale) const {
    if (!font) {
        font = std::make_unique<SlideFont>();
    }
    if (!font->error().empty()) {
        return {font->error(), ""};
    }
    std::string error;
    std::string stem;
    try {
        const ImVec4 text = ImGui::GetStyleColorVec4(ImGuiCol_Text);
        TextMetrics metrics;
        metrics.fontSize = ImGui::GetFontSize();
        metrics.padding = ImGui::GetStyle().WindowPadding.x;
        const Rgba background = backgroundColour(theme);
        const Rgba ink{text.x, text.y, text.z, 1.0f};
        const auto slide = [&](const ConflictPicture& p, const SlideText& w) {
            return slideScene(p, window, background, ink, metrics, *font, static_cast<float>(scale),
                              w);
        };
        PictureScene scene = slide(picture, words);
        if (pinned != nullptr) {
            // Each half as large as a picture alone, A on the left.
            const PictureScene a = slide(*pinned, pinnedWords);
            scene = sideBySide(a, scene, static_cast<float>(a.width));
        }
        stem = unusedStem(exportStem(std::time(nullptr), "picture"), {".png", ".svg"});
        const RgbImage image = pictureImage(scene, *font);
        error = writePng(stem + ".png", image.width, image.height, image.pixels);
        if (error.empty()) {
            error = writeTextFile(stem + ".svg", pictureSvg(scene));
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    return {error, stem + ".png and " + stem + ".svg"};
}

void WindowExports::writeWidgets(const WidgetMap::Rects& rects) {
    if (widgetMapPath.empty() || rects == widgetMapWritten) {
        return;
    }
    const std::string error = writeWidgetMap(widgetMapPath, rects);
    if (!error.empty()) {
        std::cerr << "WAR: " << error << '\n';
        // Said once; tried again with the next change.
    }
    widgetMapWritten = rects;
}

} // namespace tessel
