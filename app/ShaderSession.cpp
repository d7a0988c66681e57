#include "app/ShaderSession.h"

#include "app/InspectOptions.h"
#include "inspect/InputValue.h"
#include "shaders/ShaderSource.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tessel {
namespace {

// How often the files are looked at: a save shows within a second.
constexpr double lookEvery = 0.25;

std::optional<std::filesystem::file_time_type> modified(const std::string& path) {
    std::error_code error;
    const auto time = std::filesystem::last_write_time(path, error);
    return error ? std::nullopt : std::optional<std::filesystem::file_time_type>(time);
}

// "FILE:LINE: error: TEXT" by the line it names in the file; 0 for any other line.
std::map<int, std::string> errorsByLine(const std::vector<std::string>& lines,
                                        const std::string& path) {
    std::map<int, std::string> byLine;
    for (const std::string& line : lines) {
        int number = 0;
        if (line.rfind(path + ":", 0) == 0) {
            const std::size_t start = path.size() + 1;
            std::size_t end = start;
            while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) {
                ++end;
            }
            // A line past int (a #line directive can name any) is no line of the file.
            if (end > start && end < line.size() && line[end] == ':' && end - start <= 9) {
                number = std::stoi(line.substr(start, end - start));
            }
        }
        std::string& text = byLine[number];
        text += (text.empty() ? "" : "\n") + line;
    }
    return byLine;
}

} // namespace

ShaderSession::ShaderSession(InspectOptions given) : options(std::move(given)) {
    readSource();
    watched[options.path] = modified(options.path);
}

ShaderSession::~ShaderSession() {
    // The worker writes into this object until its job ends.
    if (pending.valid()) {
        pending.wait();
    }
}

void ShaderSession::readSource() {
    lines.clear();
    // Read as the inspection reads it: a FIFO or a device put in the file's place must not
    // block the window, nor fill its memory.
    std::string text;
    try {
        text = readFileBounded(options.path, maxSourceBytes);
    } catch (const std::runtime_error&) {
        return;
    }
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
    }
}

bool ShaderSession::filesChanged() {
    bool changed = false;
    for (auto& [path, time] : watched) {
        const auto now = modified(path);
        if (now != time) {
            time = now;
            changed = true;
        }
    }
    return changed;
}

void ShaderSession::update(ContextThreads* threads, double now) {
    if (pending.valid() && pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        pending.get();
        take(std::move(arriving));
        arriving = {};
    }
    if (now - lastLook >= lookEvery) {
        lastLook = now;
        if (filesChanged()) {
            wanted = true;
        }
    }
    if (wanted && !pending.valid()) {
        wanted = false;
        start(threads);
    }
}

void ShaderSession::start(ContextThreads* threads) {
    readSource();
    ++changes;
    const auto job = [this] {
        try {
            const std::vector<std::uint32_t> words = shaderModule(options, &arriving.included);
            arriving.inspection = inspectModule(options, words);
        } catch (const InspectError& e) {
            arriving.errors = e.lines;
        } catch (const std::exception& e) {
            arriving.errors = {options.path + ": error: " + e.what()};
        }
    };
    if (threads != nullptr) {
        pending = threads->runAside(job);
        return;
    }
    job();
    take(std::move(arriving));
    arriving = {};
}

void ShaderSession::take(Outcome outcome) {
    ++changes;
    for (const std::string& file : outcome.included) {
        if (watched.count(file) == 0) {
            watched[file] = modified(file);
        }
    }
    errors = errorsByLine(outcome.errors, options.path);
    if (!outcome.inspection) {
        stale = good.has_value();
        return;
    }
    stale = false;
    const std::optional<std::size_t> before = site;
    good = std::move(outcome.inspection);
    ++inspected;
    // The site chosen stays chosen where it still stands; the first look opens on the costliest.
    choose(before && *before < good->sites.size() ? before : openingSite(*good));
}

void ShaderSession::choose(std::optional<std::size_t> chosen) {
    site = chosen;
    requests = good && site ? requestsOfSite(*good, *site) : std::vector<std::size_t>{};
    place = good && site ? worstPlace(*good, *site, requests) : 0;
    ++changes;
}

void ShaderSession::apply(const ShaderAsk& ask) {
    if (ask.reload) {
        wanted = true;
    }
    if (ask.input) {
        setInput(*ask.input);
    }
    if (!good) {
        return;
    }
    if (ask.site && *ask.site < good->sites.size()) {
        choose(ask.site);
    }
    if (ask.place && *ask.place < requests.size()) {
        place = *ask.place;
        ++changes;
    }
    if (ask.worst && site) {
        place = worstPlace(*good, *site, requests);
        ++changes;
    }
    if (ask.nextConflict && !requests.empty()) {
        if (const auto next = nextConflictPlace(*good, requests, place)) {
            place = *next;
            ++changes;
        }
    }
}

void ShaderSession::setInput(const InspectInput& input) {
    if (input.kind == InspectInput::Kind::Set) {
        auto& sets = options.sets;
        sets.erase(std::remove_if(sets.begin(), sets.end(),
                                  [&](const auto& s) { return s.first == input.name; }),
                   sets.end());
        sets.emplace_back(input.name, input.value);
    } else {
        const std::uint32_t id = static_cast<std::uint32_t>(std::stoul(input.name));
        if (!readInputNumber(input.value)) {
            errors = {{0, "constant " + input.name + " '" + input.value +
                              "': an integer (decimal or 0x), or a float with a point"}};
            return;
        }
        auto& constants = options.constants;
        constants.erase(std::remove_if(constants.begin(), constants.end(),
                                       [&](const auto& c) { return c.first == id; }),
                        constants.end());
        constants.emplace_back(id, input.value);
    }
    wanted = true;
}

ShaderView ShaderSession::view(Palette palette, Theme theme) const {
    ShaderView v;
    v.path = options.path;
    v.lines = &lines;
    v.inspection = inspection();
    v.inspected = inspected;
    v.errors = errors;
    v.stale = stale;
    v.running = running();
    v.site = site;
    v.place = place;
    v.requests = requests.size();
    v.palette = palette;
    v.theme = theme;
    return v;
}

std::optional<ShownRequest> ShaderSession::shown() const {
    if (!good || !site || requests.empty()) {
        return std::nullopt;
    }
    ShownRequest shown = shownSiteRequest(*good, *site, requests[place]);
    if (stale) {
        shown.caption = "stale, of an earlier save: " + shown.caption;
    }
    return shown;
}

} // namespace tessel
