#include "inspect/Inspection.h"

#include "inspect/InputValue.h"
#include "inspect/RecordTrace.h"
#include "inspect/ShaderInterface.h"
#include "platform/Gl.h"
#include "platform/GpuBuffer.h"
#include "shaders/ShaderProgram.h"
#include "shaders/ShaderSource.h"
#include "spirv/AccessInstrumentation.h"
#include "spirv/SpirvModule.h"
#include "spirv/SpirvTools.h"
#include "spirv/UniformBlocks.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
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

// "transpose.comp:13", or "line 13" where the module names no file.
std::string placeOf(const std::string& file, int line) {
    return (file.empty() ? std::string("line ") : file + ":") + std::to_string(line);
}

// What readFileBounded said, without the path it starts with: "not a regular file", "no such
// file".
std::string readProblem(const std::runtime_error& e, const std::string& path) {
    const std::string said = e.what();
    if (said == "could not find " + path) {
        return "no such file";
    }
    const std::string lead = "could not read " + path + ": ";
    return said.rfind(lead, 0) == 0 ? said.substr(lead.size()) : said;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The header, then only the records it says were kept: the buffer is mostly unused.
std::vector<std::uint32_t> readRecordBuffer(const GpuBuffer& buffer, const RecordSchema& schema) {
    const std::size_t header = schema.recordsWord();
    std::vector<std::uint32_t> out(header, 0u);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer.name());
    glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0,
                       static_cast<GLsizeiptr>(out.size() * sizeof(std::uint32_t)), out.data());
    const std::size_t kept = schema.kept(out);
    out.resize(header + kept * RecordSchema::recordWords);
    if (kept > 0) {
        glGetBufferSubData(
            GL_SHADER_STORAGE_BUFFER, static_cast<GLintptr>(header * sizeof(std::uint32_t)),
            static_cast<GLsizeiptr>(kept * RecordSchema::recordWords * sizeof(std::uint32_t)),
            out.data() + header);
    }
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    return out;
}

std::vector<SiteFigures> figuresOf(const SharedAccessScan& scan, const AccessTrace& trace,
                                   const std::vector<RecordedSite>& traceSites,
                                   const TraceSummary& summary, int banks) {
    std::vector<SiteFigures> sites;
    std::uint64_t excess = 0;
    for (std::size_t s = 0; s < traceSites.size() && s < summary.sites.size(); ++s) {
        SiteFigures f;
        f.site = scan.sites[traceSites[s].site];
        f.call = trace.sites[s].origin.call;
        for (const CallSite* call : traceSites[s].calls) {
            f.callSites.push_back({call->file, call->line});
        }
        f.traceSite = s;
        f.cost = summary.sites[s].cost;
        if (f.cost.worst && f.cost.worst->index < trace.requests.size()) {
            const TraceRequest& worst = trace.requests[f.cost.worst->index];
            f.hasWorst = true;
            f.worstGroup = worst.workGroup;
            f.worstWave = worst.wave;
            f.worstIteration = worst.iteration;
            f.worstWordDegree =
                RequestAnalysis(worst.lanes, banks, trace.shapeOf(trace.sites[s])).wordDegree();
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

// The waves of the recording groups whose lanes' records did not all fit: their requests are
// left out whole, so that no figure comes from part of a request. A lane's records are kept in
// the order it made them, so a lane whose kept records are fewer than it tried was cut short.
std::vector<AccessRecord> wholeWavesOnly(std::vector<AccessRecord> records,
                                         const std::vector<std::uint32_t>& laneAttempts,
                                         std::uint32_t threads, std::uint32_t waveLanes,
                                         std::size_t& droppedWaves) {
    std::vector<std::uint32_t> kept(laneAttempts.size(), 0u);
    for (const AccessRecord& r : records) {
        const std::size_t lane = static_cast<std::size_t>(r.group) * threads + r.lane;
        if (lane < kept.size()) {
            ++kept[lane];
        }
    }
    std::set<std::pair<std::uint32_t, std::uint32_t>> cut;
    for (std::size_t lane = 0; lane < kept.size(); ++lane) {
        if (kept[lane] < laneAttempts[lane]) {
            cut.insert({static_cast<std::uint32_t>(lane / threads),
                        static_cast<std::uint32_t>(lane % threads) / waveLanes});
        }
    }
    droppedWaves = cut.size();
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const AccessRecord& r) {
                                     return cut.count({r.group, r.lane / waveLanes}) != 0;
                                 }),
                  records.end());
    return records;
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
        try {
            fileBytes = readFileBounded(given.path, mostBufferBytes);
        } catch (const std::runtime_error& e) {
            throw InspectError({given.path + ": error: cannot read the file for binding " +
                                std::to_string(binding) + ": " + readProblem(e, given.path)});
        }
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

// A --set value as the 32-bit word of a member or uniform of that type; throws InspectError for
// a type that is not a 32-bit integer or float, or a value that is not a number.
std::uint32_t setWord(BlockMember::Type type, const std::string& name, const std::string& value) {
    if (type == BlockMember::Type::Other) {
        throw InspectError({"--set " + name + ": not a 32-bit integer or float"});
    }
    const InputWord word = inputWord(value, type);
    if (!word.problem.empty()) {
        throw InspectError({"--set " + name + "=" + value + ": " + word.problem});
    }
    return word.word;
}

// What --set gives the run: each uniform block's words (zeros, with the members named set) and
// each loose uniform's word by location; a name that matches no 32-bit member or uniform, or a
// value that is not a number, is refused.
struct UniformData {
    std::map<std::uint32_t, std::vector<std::uint32_t>> blocks;
    std::vector<std::pair<LooseUniform, std::uint32_t>> loose;
};

UniformData uniformData(const InspectOptions& options, const std::vector<UniformBlock>& blocks,
                        const std::vector<LooseUniform>& uniforms) {
    UniformData data;
    for (const UniformBlock& block : blocks) {
        data.blocks[block.binding].assign(4096, 0u);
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
                if (member.offset % 4 != 0) {
                    throw InspectError({"--set " + name + ": not a 32-bit integer or float"});
                }
                if (member.offset / 4 >= 4096) {
                    throw InspectError({"--set " + name +
                                        ": the member lies past the 16 KiB of a uniform block "
                                        "that --set gives"});
                }
                data.blocks[block.binding][member.offset / 4] = setWord(member.type, name, value);
                found = true;
            }
        }
        for (const LooseUniform& uniform : uniforms) {
            if (dot == std::string::npos && uniform.name == name) {
                data.loose.emplace_back(uniform, setWord(uniform.type, name, value));
                found = true;
            }
        }
        if (!found) {
            throw InspectError({"--set " + name +
                                ": no uniform, and no member of a uniform or push-constant "
                                "block, is named so"});
        }
    }
    return data;
}

// A word as the value of that type, as --set and --constant take it back.
std::string valueText(BlockMember::Type type, std::uint32_t word) {
    if (type == BlockMember::Type::Float) {
        float f = 0.0f;
        std::memcpy(&f, &word, sizeof f);
        std::ostringstream text;
        text << f;
        std::string shown = text.str();
        // A float keeps its point, so that --constant reads it as one.
        if (shown.find_first_of(".einf") == std::string::npos) {
            shown += ".0";
        }
        return shown;
    }
    if (type == BlockMember::Type::Int) {
        return std::to_string(static_cast<std::int32_t>(word));
    }
    return std::to_string(word);
}

std::vector<InspectInput> inputsOf(const InspectOptions& options,
                                   const std::vector<UniformBlock>& blocks,
                                   const ShaderInterface& interface) {
    std::vector<InspectInput> inputs;
    const auto given = [&](const std::string& name) {
        for (const auto& [set, value] : options.sets) {
            if (set == name) {
                return value;
            }
        }
        return std::string("0");
    };
    for (const UniformBlock& block : blocks) {
        for (const BlockMember& member : block.members) {
            if (member.type == BlockMember::Type::Other) {
                continue;
            }
            const std::string name =
                (block.instance.empty() ? block.type : block.instance) + "." + member.name;
            // Set by BLOCK.NAME, else by the member's name alone.
            const std::string value = given(name);
            inputs.push_back(
                {InspectInput::Kind::Set, name, "", value != "0" ? value : given(member.name)});
        }
    }
    for (const LooseUniform& uniform : interface.uniforms) {
        if (uniform.type != BlockMember::Type::Other) {
            inputs.push_back({InspectInput::Kind::Set, uniform.name, "", given(uniform.name)});
        }
    }
    for (const SpecConstant& constant : interface.constants) {
        inputs.push_back({InspectInput::Kind::Constant, std::to_string(constant.specId),
                          constant.name, valueText(constant.type, constant.value)});
    }
    return inputs;
}

// One run of the instrumented program, its buffers made anew so that every run starts from the
// same words, `recordGroups` groups recording into a buffer of the layout's capacity.
ReadRecords runInstrumented(const InspectOptions& options, const ShaderProgram& program,
                            const ShaderInterface& interface, const UniformData& set,
                            const RecordSchema& schema, std::uint32_t recordGroups,
                            std::uint32_t recordBinding) {
    std::vector<GpuBuffer> buffers;
    for (const ShaderBuffer& b : interface.buffers) {
        const auto uniform = set.blocks.find(b.binding);
        const std::vector<std::uint32_t> data = b.storage ? storageBufferData(options, b.binding)
                                                : uniform != set.blocks.end()
                                                    ? uniform->second
                                                    : std::vector<std::uint32_t>(4096, 0u);
        const std::size_t bytes = data.size() * 4;
        const GLenum target = b.storage ? GL_SHADER_STORAGE_BUFFER : GL_UNIFORM_BUFFER;
        buffers.emplace_back(target, static_cast<std::int32_t>(bytes), data.data(), 0);
        glBindBufferBase(target, b.binding, buffers.back().name());
    }
    // Only the header starts at zero: every record is written before it is read.
    const GpuBuffer recordBuffer(GL_SHADER_STORAGE_BUFFER,
                                 static_cast<std::int32_t>(schema.words() * 4), nullptr,
                                 GL_DYNAMIC_STORAGE_BIT);
    const std::vector<std::uint32_t> header = schema.header(recordGroups);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, recordBuffer.name());
    glBufferSubData(GL_SHADER_STORAGE_BUFFER, 0,
                    static_cast<GLsizeiptr>(header.size() * sizeof(std::uint32_t)), header.data());
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, recordBinding, recordBuffer.name());
    // Loose uniforms start at zero; those --set names take their words.
    for (const auto& [uniform, word] : set.loose) {
        const auto location = static_cast<GLint>(uniform.location);
        if (uniform.type == BlockMember::Type::Float) {
            float value = 0.0f;
            std::memcpy(&value, &word, sizeof value);
            glProgramUniform1f(program.name(), location, value);
        } else if (uniform.type == BlockMember::Type::Int) {
            glProgramUniform1i(program.name(), location, static_cast<GLint>(word));
        } else {
            glProgramUniform1ui(program.name(), location, word);
        }
    }
    glUseProgram(program.name());
    glDispatchCompute(options.groups[0], options.groups[1], options.groups[2]);
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    glUseProgram(0);
    return readAccessRecords(readRecordBuffer(recordBuffer, schema), schema);
}

// A group no GPU runs (no invocations, more than the driver's limits) or shared memory past
// the driver's: refused before the run, which would give figures of nothing real or corrupt the
// driver's heap.
void refuseImpossibleSizes(const std::string& path, const ShaderInterface& interface,
                           const SharedAccessScan& scan) {
    GLint invocations = 0;
    glGetIntegerv(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS, &invocations);
    std::array<GLint, 3> most{};
    for (GLuint axis = 0; axis < 3; ++axis) {
        glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_SIZE, axis, &most[axis]);
    }
    const auto& size = interface.localSize;
    const std::uint64_t threads = std::uint64_t(size[0]) * size[1] * size[2];
    const bool sideTooLarge = std::uint64_t(size[0]) > std::uint64_t(most[0]) ||
                              std::uint64_t(size[1]) > std::uint64_t(most[1]) ||
                              std::uint64_t(size[2]) > std::uint64_t(most[2]);
    const auto limit =
        std::min<std::uint64_t>(std::uint64_t(std::max(invocations, 1)), RecordSchema::mostLanes);
    if (threads == 0 || threads > limit || sideTooLarge) {
        throw InspectError({path + ": error: a work group of " + std::to_string(size[0]) + " × " +
                            std::to_string(size[1]) + " × " + std::to_string(size[2]) +
                            " invocations, which the driver does not run (at most " +
                            std::to_string(most[0]) + " × " + std::to_string(most[1]) + " × " +
                            std::to_string(most[2]) + ", and " + std::to_string(limit) +
                            " invocations in all)"});
    }
    GLint sharedBytes = 0;
    glGetIntegerv(GL_MAX_COMPUTE_SHARED_MEMORY_SIZE, &sharedBytes);
    std::uint64_t bytes = 0;
    for (const SharedVariable& v : scan.variables) {
        bytes += std::uint64_t(v.words) * 4;
    }
    if (sharedBytes > 0 && bytes > std::uint64_t(sharedBytes)) {
        throw InspectError({path + ": error: " + std::to_string(bytes) +
                            " bytes of shared memory, more than the driver's " +
                            std::to_string(sharedBytes) + " (GL_MAX_COMPUTE_SHARED_MEMORY_SIZE)"});
    }
}

// The module as the run has it, with what --constant and --set give it: each constant's text read
// as its type (so that none wraps, and a float goes only to a float) and made the module's
// default, so that the host lays out the sizes and strides the run uses; push constants as a
// uniform block of their own (GL has none); the members and uniforms --set names.
struct RunInputs {
    UniformRewrite uniforms;
    ShaderInterface interface;
    UniformData set;
};

RunInputs runInputs(const InspectOptions& options, const std::vector<std::uint32_t>& given) {
    const ShaderInterface declared = shaderInterface(SpirvModule::parse(given));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
    for (const auto& [id, text] : options.constants) {
        const auto constant =
            std::find_if(declared.constants.begin(), declared.constants.end(),
                         [&, id = id](const SpecConstant& c) { return c.specId == id; });
        if (constant == declared.constants.end()) {
            throw InspectError({"--constant " + std::to_string(id) +
                                ": the shader has no specialization constant of that id"});
        }
        const InputWord word = inputWord(text, constant->type);
        if (!word.problem.empty()) {
            throw InspectError(
                {"--constant " + std::to_string(id) + "=" + text + ": " + word.problem});
        }
        words.emplace_back(id, word.word);
    }
    std::vector<std::uint32_t> specialized = given;
    const std::vector<std::uint32_t> missing = withSpecialization(specialized, words);
    if (!missing.empty()) {
        throw InspectError({"--constant " + std::to_string(missing.front()) +
                            ": the shader has no specialization constant of that id"});
    }
    RunInputs inputs;
    inputs.uniforms =
        pushConstantsAsUniform(specialized, nextFreeBinding(SpirvModule::parse(specialized)));
    inputs.interface = shaderInterface(SpirvModule::parse(inputs.uniforms.words));
    inputs.set = uniformData(options, inputs.uniforms.blocks, inputs.interface.uniforms);
    return inputs;
}

} // namespace

void checkInspectInputs(const InspectOptions& options, const std::vector<std::uint32_t>& words) {
    if (validateSpirv(words).empty()) {
        runInputs(options, words);
    }
}

InspectError::InspectError(const std::vector<std::string>& given)
    : std::runtime_error(joined(given)), lines(given) {}

std::vector<std::uint32_t> shaderModule(const InspectOptions& options,
                                        std::vector<std::string>* included) {
    std::string bytes;
    try {
        bytes = readFileBounded(options.path, maxSourceBytes);
    } catch (const std::runtime_error& e) {
        throw InspectError(
            {options.path + ": error: cannot read the file: " + readProblem(e, options.path)});
    }
    if (endsWith(options.path, ".spv")) {
        try {
            return SpirvModule::wordsOfBytes(bytes);
        } catch (const SpirvError& e) {
            throw InspectError({options.path + ": error: " + e.what()});
        }
    }
    // Every file the shader includes is read as the shader is: a regular file, bounded.
    GlslOptions glsl = options.glsl;
    glsl.readFile = [](const std::string& path) { return readFileBounded(path, maxSourceBytes); };
    const GlslCompilation compiled = compileGlsl(options.path, bytes, glsl);
    if (included != nullptr) {
        *included = compiled.included;
    }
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
    const RunInputs inputs = runInputs(options, given);
    const UniformRewrite& uniforms = inputs.uniforms;
    const std::vector<std::uint32_t>& words = uniforms.words;
    const ShaderInterface& interface = inputs.interface;
    const std::uint64_t dispatched =
        std::uint64_t(options.groups[0]) * options.groups[1] * options.groups[2];
    InstrumentOptions instrument;
    instrument.recordGroups =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(options.recordGroups, dispatched));
    instrument.threads = interface.threads();
    // Each recording lane's count of records stands in the header: at most 2^24 of them.
    const std::uint32_t mostGroups =
        std::max<std::uint32_t>(1, (1u << 24) / std::max<std::uint32_t>(1, instrument.threads));
    const bool fewerGroups = instrument.recordGroups > mostGroups;
    instrument.recordGroups = std::min(instrument.recordGroups, mostGroups);
    instrument.loopBudget = options.loopBudget;
    const InstrumentedModule instrumented = instrumentSharedAccesses(words, instrument);
    if (!instrumented.error.empty()) {
        throw InspectError({options.path + ": error: " + instrumented.error});
    }
    if (!interface.unbindable.empty()) {
        std::vector<std::string> lines;
        for (const std::string& what : interface.unbindable) {
            lines.push_back(options.path + ": error: " + what);
        }
        throw InspectError(lines);
    }
    const UniformData& set = inputs.set;
    if (GLAD_GL_ARB_gl_spirv == 0) {
        throw InspectError({"the GL driver has no GL_ARB_gl_spirv, which running SPIR-V needs"});
    }
    refuseImpossibleSizes(options.path, interface, instrumented.scan);
    ShaderProgram program;
    try {
        program.addSpirvShader(GL_COMPUTE_SHADER, withoutLines(instrumented.words));
        program.link();
    } catch (const std::exception& e) {
        throw InspectError({options.path + ": error: the driver refused the shader: " + e.what()});
    }
    // A first run in a buffer of the default size; where its records did not fit, a second in
    // one sized by what the first tried to write, within --record-memory, fewer groups recording
    // where all of them would not fit.
    std::uint32_t recordGroups = instrument.recordGroups;
    RecordSchema schema = instrumented.schema;
    const std::uint64_t mostRecords = std::min<std::uint64_t>(
        (std::uint64_t(options.recordMemoryMiB) << 20) / (4 * RecordSchema::recordWords),
        0xFFFFFFF0u);
    schema.capacity =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(schema.capacity, mostRecords));
    const auto run = [&](std::uint32_t groups) {
        return runInstrumented(options, program, interface, set, schema, groups,
                               instrumented.recordBinding);
    };
    ReadRecords read = run(recordGroups);
    const std::uint32_t askedGroups = recordGroups;
    if (read.lost > 0) {
        if (read.attempted <= mostRecords) {
            schema.capacity = static_cast<std::uint32_t>(read.attempted);
        } else {
            schema.capacity = static_cast<std::uint32_t>(mostRecords);
            recordGroups = static_cast<std::uint32_t>(
                std::max<std::uint64_t>(1, recordGroups * mostRecords / read.attempted));
        }
        read = run(recordGroups);
        // Groups that make more records than the first did: fewer again, down to one.
        while (read.lost > 0 && recordGroups > 1) {
            recordGroups /= 2;
            read = run(recordGroups);
        }
    }

    Inspection inspection;
    inspection.inputs = inputsOf(options, uniforms.blocks, interface);
    inspection.threads = interface.threads();
    inspection.banks = options.banks;
    inspection.waveLanes = waveLanes(options.wave, options.banks);
    inspection.notes = instrumented.scan.notes;
    inspection.lostRecords = read.lost;
    if (fewerGroups) {
        inspection.notes.push_back("at most " + std::to_string(mostGroups) + " work groups of " +
                                   std::to_string(instrument.threads) +
                                   " threads record: the figures are partial");
    }
    if (recordGroups < askedGroups) {
        inspection.notes.push_back(
            "the records of " + std::to_string(askedGroups) + " work groups would not fit " +
            std::to_string(options.recordMemoryMiB) +
            " MiB (--record-memory): " + std::to_string(recordGroups) +
            (recordGroups == 1 ? " group" : " groups") + " recorded, and the figures are partial");
    }
    for (std::size_t l = 0; l < read.lanesAtBudget.size(); ++l) {
        if (read.lanesAtBudget[l] > 0) {
            inspection.notes.push_back(
                "the loop at " + placeOf(instrumented.loops[l].file, instrumented.loops[l].line) +
                " reached the loop budget (--loop-budget " + std::to_string(options.loopBudget) +
                " passes a lane) and was left there " + std::to_string(read.lanesAtBudget[l]) +
                (read.lanesAtBudget[l] == 1 ? " time" : " times") + ": the figures are partial");
        }
    }
    for (std::size_t s = 0; s < read.skipped.size(); ++s) {
        if (read.skipped[s] > 0) {
            const SharedSite& site = instrumented.scan.sites[s];
            inspection.notes.push_back("the " + std::string(sharedAccessKindName(site.kind)) +
                                       " of '" + site.variableName + "' at " +
                                       placeOf(site.file, site.line) + " had an index outside it " +
                                       (read.skipped[s] == 1 ? std::string("once: that access was")
                                                             : std::to_string(read.skipped[s]) +
                                                                   " times: those accesses were") +
                                       " skipped, and the figures are partial");
        }
    }
    // Past 2^32 records the slots came round again and wrote over the first: none is kept.
    if (read.attempted > 0xFFFFFFFFu) {
        read.records.clear();
    }
    std::size_t droppedWaves = 0;
    if (read.lost > 0) {
        read.records =
            wholeWavesOnly(std::move(read.records), read.laneAttempts, inspection.threads,
                           static_cast<std::uint32_t>(inspection.waveLanes), droppedWaves);
        inspection.notes.push_back(
            std::to_string(read.lost) + " records of one work group did not fit " +
            std::to_string(options.recordMemoryMiB) + " MiB (--record-memory): the " +
            std::to_string(droppedWaves) + (droppedWaves == 1 ? " wave" : " waves") +
            " they belong to are left out whole, and the figures are partial");
    }
    inspection.partial = read.lost > 0 || recordGroups < askedGroups || fewerGroups ||
                         instrumented.scan.leftOut > 0 ||
                         std::any_of(read.lanesAtBudget.begin(), read.lanesAtBudget.end(),
                                     [](std::uint32_t n) { return n > 0; }) ||
                         std::any_of(read.skipped.begin(), read.skipped.end(),
                                     [](std::uint32_t n) { return n > 0; });
    std::vector<RecordedSite> scanSites;
    inspection.trace =
        traceOfRecords(instrumented.scan, read.records, inspection.waveLanes, inspection.threads,
                       instrumented.paths ? &*instrumented.paths : nullptr, &scanSites);
    inspection.sites = figuresOf(instrumented.scan, inspection.trace, scanSites,
                                 summarise(inspection.trace, options.banks), options.banks);
    return inspection;
}

} // namespace tessel
