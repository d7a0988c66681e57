#include "inspect/Inspection.h"

#include "inspect/RecordTrace.h"
#include "inspect/ShaderInterface.h"
#include "platform/Gl.h"
#include "platform/GpuBuffer.h"
#include "shaders/ShaderProgram.h"
#include "spirv/AccessInstrumentation.h"
#include "spirv/SpirvModule.h"
#include "spirv/SpirvTools.h"
#include "spirv/UniformBlocks.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <tuple>

namespace tessel {
namespace {

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The counter, then only the records it says were kept: the buffer is mostly unused.
std::vector<std::uint32_t> readRecordBuffer(const GpuBuffer& buffer,
                                            const AccessRecordLayout& layout) {
    std::vector<std::uint32_t> out(AccessRecordLayout::headerWords, 0u);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer.name());
    glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0,
                       static_cast<GLsizeiptr>(out.size() * sizeof(std::uint32_t)), out.data());
    const std::size_t kept = std::min<std::size_t>(out[0], layout.capacity);
    out.resize(AccessRecordLayout::headerWords + kept * AccessRecordLayout::recordWords);
    if (kept > 0) {
        glGetBufferSubData(
            GL_SHADER_STORAGE_BUFFER,
            static_cast<GLintptr>(AccessRecordLayout::headerWords * sizeof(std::uint32_t)),
            static_cast<GLsizeiptr>(kept * AccessRecordLayout::recordWords * sizeof(std::uint32_t)),
            out.data() + AccessRecordLayout::headerWords);
    }
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    return out;
}

std::vector<SiteFigures> figuresOf(const SharedAccessScan& scan, const AccessTrace& trace,
                                   const TraceSummary& summary) {
    std::vector<SiteFigures> sites;
    std::uint64_t excess = 0;
    for (std::size_t s = 0; s < scan.sites.size() && s < summary.sites.size(); ++s) {
        SiteFigures f;
        f.site = scan.sites[s];
        f.cost = summary.sites[s].cost;
        if (f.cost.worst && f.cost.worst->index < trace.requests.size()) {
            const TraceRequest& worst = trace.requests[f.cost.worst->index];
            f.hasWorst = true;
            f.worstGroup = worst.workGroup;
            f.worstWave = worst.wave;
            f.worstIteration = worst.iteration;
        }
        excess += f.cost.excessPasses();
        sites.push_back(f);
    }
    for (SiteFigures& f : sites) {
        f.excessShare =
            excess == 0 ? 0.0
                        : static_cast<double>(f.cost.excessPasses()) / static_cast<double>(excess);
    }
    std::stable_sort(sites.begin(), sites.end(), [](const SiteFigures& a, const SiteFigures& b) {
        return std::tie(a.site.file, a.site.line, a.site.column) <
               std::tie(b.site.file, b.site.line, b.site.column);
    });
    return sites;
}

} // namespace

std::vector<std::uint32_t> storageBufferWords(std::size_t words, std::uint32_t seed,
                                              std::uint32_t binding) {
    // One generator a binding, so that adding a buffer leaves the others' words as they were.
    std::mt19937 generator(seed + binding);
    std::vector<std::uint32_t> out(words);
    for (std::uint32_t& w : out) {
        w = static_cast<std::uint32_t>(generator() >> 2);
    }
    return out;
}

std::vector<std::uint32_t> storageBufferData(const InspectOptions& options, std::uint32_t binding) {
    const auto fill = options.fills.find(binding);
    const BufferFill given = fill != options.fills.end() ? fill->second : BufferFill{};
    const auto size = options.sizes.find(binding);
    std::string fileBytes;
    if (given.kind == BufferFill::Kind::File) {
        std::ifstream in(given.path, std::ios::binary);
        if (!in) {
            throw InspectError({given.path + ": error: cannot read the file for binding " +
                                std::to_string(binding)});
        }
        std::ostringstream text;
        text << in.rdbuf();
        fileBytes = text.str();
    }
    const std::size_t bytes = size != options.sizes.end()            ? size->second
                              : given.kind == BufferFill::Kind::File ? fileBytes.size()
                                                                     : options.bufferBytes;
    const std::size_t words = std::max<std::size_t>(1, (bytes + 3) / 4);
    switch (given.kind) {
    case BufferFill::Kind::Zeros:
        return std::vector<std::uint32_t>(words, 0u);
    case BufferFill::Kind::Iota: {
        std::vector<std::uint32_t> out(words);
        for (std::size_t i = 0; i < words; ++i) {
            out[i] = static_cast<std::uint32_t>(i);
        }
        return out;
    }
    case BufferFill::Kind::File: {
        fileBytes.resize(words * 4, '\0');
        std::vector<std::uint32_t> out(words);
        std::memcpy(out.data(), fileBytes.data(), words * 4);
        return out;
    }
    case BufferFill::Kind::Random:
        break;
    }
    return storageBufferWords(words, fill != options.fills.end() ? given.seed : options.seed,
                              binding);
}

namespace {

// Each uniform block's words: zeros, with the members --set names set; a name that matches no
// 32-bit member, or a value that is not a number, is refused.
std::map<std::uint32_t, std::vector<std::uint32_t>>
uniformBlockData(const InspectOptions& options, const std::vector<UniformBlock>& blocks) {
    std::map<std::uint32_t, std::vector<std::uint32_t>> data;
    for (const UniformBlock& block : blocks) {
        data[block.binding].assign(4096, 0u);
    }
    for (const auto& [name, value] : options.sets) {
        const std::size_t dot = name.find('.');
        const std::string blockName = dot == std::string::npos ? "" : name.substr(0, dot);
        const std::string memberName = dot == std::string::npos ? name : name.substr(dot + 1);
        bool found = false;
        for (const UniformBlock& block : blocks) {
            if (!blockName.empty() && blockName != block.instance && blockName != block.type) {
                continue;
            }
            for (const BlockMember& member : block.members) {
                if (member.name != memberName) {
                    continue;
                }
                if (member.type == BlockMember::Type::Other || member.offset % 4 != 0 ||
                    member.offset / 4 >= 4096) {
                    throw InspectError({"--set " + name + ": not a 32-bit integer or float"});
                }
                std::uint32_t word = 0;
                try {
                    std::size_t used = 0;
                    if (member.type == BlockMember::Type::Float) {
                        const float f = std::stof(value, &used);
                        std::memcpy(&word, &f, sizeof word);
                    } else {
                        word = static_cast<std::uint32_t>(std::stoll(value, &used, 0));
                    }
                    if (used != value.size()) {
                        throw std::invalid_argument(value);
                    }
                } catch (const std::logic_error&) {
                    throw InspectError({"--set " + name + "=" + value + ": not a number"});
                }
                data[block.binding][member.offset / 4] = word;
                found = true;
            }
        }
        if (!found) {
            throw InspectError(
                {"--set " + name + ": no member of a uniform or push-constant block is named so"});
        }
    }
    return data;
}

} // namespace

InspectError::InspectError(const std::vector<std::string>& given)
    : std::runtime_error(joined(given)), lines(given) {}

std::vector<std::uint32_t> shaderModule(const InspectOptions& options) {
    std::ifstream in(options.path, std::ios::binary);
    if (!in) {
        throw InspectError({options.path + ": error: cannot read the file"});
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (endsWith(options.path, ".spv")) {
        try {
            return SpirvModule::wordsOfBytes(bytes.str());
        } catch (const SpirvError& e) {
            throw InspectError({options.path + ": error: " + e.what()});
        }
    }
    const GlslCompilation compiled = compileGlsl(options.path, bytes.str(), options.glsl);
    if (!compiled.errors.empty()) {
        throw InspectError(compiled.errors);
    }
    return compiled.words;
}

Inspection inspectShader(const InspectOptions& options) {
    return inspectModule(options, shaderModule(options));
}

Inspection inspectModule(const InspectOptions& options, const std::vector<std::uint32_t>& given) {
    if (const std::string invalid = validateSpirv(given); !invalid.empty()) {
        throw InspectError({options.path + ": error: the module is not valid SPIR-V: " + invalid});
    }
    // The constants asked for become the module's own defaults: the host then lays out what the
    // run uses.
    std::vector<std::uint32_t> specialized = given;
    const std::vector<std::uint32_t> missing = withSpecialization(specialized, options.constants);
    if (!missing.empty()) {
        throw InspectError({"--constant " + std::to_string(missing.front()) +
                            ": the shader has no specialization constant of that id"});
    }
    // GL has no push constants: their block becomes a uniform block of its own.
    const UniformRewrite uniforms =
        pushConstantsAsUniform(specialized, nextFreeBinding(SpirvModule::parse(specialized)));
    const std::vector<std::uint32_t>& words = uniforms.words;
    const std::map<std::uint32_t, std::vector<std::uint32_t>> uniformData =
        uniformBlockData(options, uniforms.blocks);
    InstrumentOptions instrument;
    instrument.recordGroups = options.recordGroups;
    const InstrumentedModule instrumented = instrumentSharedAccesses(words, instrument);
    if (!instrumented.error.empty()) {
        throw InspectError({options.path + ": error: " + instrumented.error});
    }
    const ShaderInterface interface = shaderInterface(SpirvModule::parse(words));
    if (!interface.unbindable.empty()) {
        std::vector<std::string> lines;
        for (const std::string& what : interface.unbindable) {
            lines.push_back(options.path + ": error: " + what);
        }
        throw InspectError(lines);
    }
    if (GLAD_GL_ARB_gl_spirv == 0) {
        throw InspectError({"the GL driver has no GL_ARB_gl_spirv, which running SPIR-V needs"});
    }
    ShaderProgram program;
    try {
        program.addSpirvShader(GL_COMPUTE_SHADER, withoutLines(instrumented.words));
        program.link();
    } catch (const std::exception& e) {
        throw InspectError({options.path + ": error: the driver refused the shader: " + e.what()});
    }
    std::vector<GpuBuffer> buffers;
    for (const ShaderBuffer& b : interface.buffers) {
        const auto uniform = uniformData.find(b.binding);
        const std::vector<std::uint32_t> data = b.storage ? storageBufferData(options, b.binding)
                                                : uniform != uniformData.end()
                                                    ? uniform->second
                                                    : std::vector<std::uint32_t>(4096, 0u);
        const std::size_t bytes = data.size() * 4;
        const GLenum target = b.storage ? GL_SHADER_STORAGE_BUFFER : GL_UNIFORM_BUFFER;
        buffers.emplace_back(target, static_cast<std::int32_t>(bytes), data.data(), 0);
        glBindBufferBase(target, b.binding, buffers.back().name());
    }
    const AccessRecordLayout layout = instrument.layout;
    // Only the counter starts at zero: every record is written before it is read.
    const GpuBuffer recordBuffer(GL_SHADER_STORAGE_BUFFER,
                                 static_cast<std::int32_t>(layout.words() * 4), nullptr,
                                 GL_DYNAMIC_STORAGE_BIT);
    const std::uint32_t counter = 0;
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, recordBuffer.name());
    glBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, sizeof counter, &counter);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, instrumented.recordBinding, recordBuffer.name());
    glUseProgram(program.name());
    glDispatchCompute(options.groups[0], options.groups[1], options.groups[2]);
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    glUseProgram(0);
    const ReadRecords read = readAccessRecords(readRecordBuffer(recordBuffer, layout), layout);

    Inspection inspection;
    inspection.threads = interface.threads();
    inspection.banks = options.banks;
    inspection.waveLanes = options.wave == 0 ? options.banks : options.wave;
    inspection.notes = instrumented.scan.notes;
    inspection.lostRecords = read.lost;
    if (read.lost > 0) {
        inspection.notes.push_back(std::to_string(read.lost) +
                                   " records did not fit the record buffer: the figures cover "
                                   "the accesses before them");
    }
    const AccessTrace trace =
        traceOfRecords(instrumented.scan, read.records, inspection.waveLanes, inspection.threads);
    inspection.sites = figuresOf(instrumented.scan, trace, summarise(trace, options.banks));
    return inspection;
}

} // namespace tessel
