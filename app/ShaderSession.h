#pragma once

#include "gui/ShaderWindow.h"
#include "inspect/Inspection.h"
#include "platform/ContextThreads.h"

#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

// The user's own shader open in the window: its options, its source, the last good inspection
// and which of its sites and requests is shown. The file and its includes are watched: a save
// inspects again on a context thread beside the frames, and a failed one keeps the last good
// inspection on screen, marked stale, with the compiler's errors at their lines.
class ShaderSession {
public:
    explicit ShaderSession(InspectOptions options);
    ~ShaderSession();
    ShaderSession(const ShaderSession&) = delete;
    ShaderSession& operator=(const ShaderSession&) = delete;

    // Once a frame: takes an inspection that has finished, looks at the files now and then, and
    // starts an inspection after a save (or a reload asked for), on a worker of threads where
    // there are any, else here.
    void update(ContextThreads* threads, double now);
    // The user's asks of the shader window.
    void apply(const ShaderAsk& ask);

    ShaderView view(Palette palette, Theme theme) const;
    // The request the picture shows: the chosen site's, its worst at first; none before the
    // first good inspection or without sites.
    std::optional<ShownRequest> shown() const;
    const Inspection* inspection() const { return good ? &*good : nullptr; }
    const std::string& path() const { return options.path; }
    const InspectOptions& inspectOptions() const { return options; }
    bool running() const { return pending.valid(); }
    // Changes whenever what shown() gives does.
    std::uint64_t version() const { return changes; }

private:
    struct Outcome {
        std::optional<Inspection> inspection;
        std::vector<std::string> errors;
        std::vector<std::string> included;
    };

    void start(ContextThreads* threads);
    void take(Outcome outcome);
    void choose(std::optional<std::size_t> site);
    // A uniform or constant as the user set it in the window: the next run's.
    void setInput(const InspectInput& input);
    bool filesChanged();
    void readSource();

    InspectOptions options;
    std::vector<std::string> lines;
    std::optional<Inspection> good;
    std::map<int, std::string> errors;
    bool stale = false;
    std::future<void> pending;
    Outcome arriving;
    bool wanted = true;
    double lastLook = -1.0;
    std::map<std::string, std::optional<std::filesystem::file_time_type>> watched;
    std::optional<std::size_t> site;
    std::vector<std::size_t> requests;
    std::size_t place = 0;
    std::uint64_t changes = 0;
    // The good inspections taken so far.
    std::uint64_t inspected = 0;
};

} // namespace tessel
