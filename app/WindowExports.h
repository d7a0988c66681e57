#pragma once

#include "app/PictureExport.h"
#include "files/SlideFont.h"
#include "gui/Color.h"
#include "gui/ConflictPicture.h"
#include "gui/WidgetMap.h"
#include "inspect/Inspection.h"
#include "measure/SeriesHistory.h"
#include "measure/StudyRow.h"
#include "measure/TimingSeries.h"
#include "platform/Window.h"

#include <memory>
#include <string>
#include <vector>

namespace tessel {

// What an export came to: the files written, or why none was.
struct ExportOutcome {
    std::string error;
    std::string saved;
};

// The window's exports, each to files of its own named by the time, never over an existing one:
// the series as CSV with the last series' samples, a scan's rows as the sweep writes them, the
// window as PNG, the picture alone as PNG and SVG; and the settings window's widget map where
// BANK_CONFLICTS_WIDGETS asks for it. The captures read the back buffer: called before the swap.
class WindowExports {
public:
    explicit WindowExports(Window& window);

    // bank-conflicts-DATE-TIME.csv and -samples.csv.
    ExportOutcome saveSeries(const RendererInfo& renderer, const std::vector<StudyRow>& rows,
                             const TimingSeries& last) const;
    // bank-conflicts-scan-DATE-TIME.csv.
    ExportOutcome saveScan(const std::vector<StudyRow>& rows) const;
    // bank-conflicts-inspect-DATE-TIME.csv: the open shader's sites, with inspect's columns.
    ExportOutcome saveInspection(const Inspection& inspection) const;
    ExportOutcome saveScreenshot() const;
    // The chosen picture as a slide at `scale` times the usual density, with its title and
    // answer line and, while A is pinned, A's beside it on the left; drawn apart from the
    // window, so it needs no capture.
    ExportOutcome savePicture(const ConflictPicture& picture, const SlideText& words,
                              const ConflictPicture* pinned, const SlideText& pinnedWords,
                              Theme theme, int scale) const;
    // Writes the map where asked, when it changed since the last written.
    void writeWidgets(const WidgetMap::Rects& rects);

private:
    // The window's pixels as shown, RGB rows, the top row first; throws with a message that says
    // what could not be saved.
    std::vector<unsigned char> capturedWindow(const char* what) const;

    Window& window;
    // The pictures' font, read at the first picture saved.
    mutable std::unique_ptr<SlideFont> font;
    // Where the widget map goes, empty for nowhere, and what was written there last.
    std::string widgetMapPath;
    WidgetMap::Rects widgetMapWritten;
};

} // namespace tessel
