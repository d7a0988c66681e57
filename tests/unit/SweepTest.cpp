#include "app/SweepOptions.h"
#include "files/Csv.h"
#include "files/RowSink.h"
#include "files/SweepReport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tessel {
namespace {

// Ranges, powers and lists, each value in the order it runs.
TEST(ParseRange, AcceptsRangesPowersAndLists) {
    struct Case {
        const char* text;
        std::vector<std::int32_t> values;
    };
    const Case cases[] = {
        {"7", {7}},
        {"0:3", {0, 1, 2, 3}},
        {"0:10:4", {0, 4, 8}},
        {"-2:2:2", {-2, 0, 2}},
        {"2147483646:2147483647", {2147483646, 2147483647}},
        {"-2147483648:-2147483648", {-2147483648}},
        // The last step would pass INT_MAX: it must stop, not wrap.
        {"2147483640:2147483647:5", {2147483640, 2147483645}},
        {"1:64:x2", {1, 2, 4, 8, 16, 32, 64}},
        {"3:100:x3", {3, 9, 27, 81}},
        // The next power would pass INT_MAX: it must stop, not wrap.
        {"1073741824:2147483647:x2", {1073741824}},
        {"3,1,2", {3, 1, 2}},
        {"-5,2147483647", {-5, 2147483647}},
    };
    for (const Case& c : cases) {
        const RangeParse parsed = parseRange(c.text);
        ASSERT_TRUE(parsed.range) << c.text << ": " << parsed.error;
        EXPECT_EQ(parsed.range->values(), c.values) << c.text;
        EXPECT_EQ(parsed.range->count(), static_cast<std::int64_t>(c.values.size())) << c.text;
    }
}

TEST(ParseRange, RefusesWhatIsNotARange) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "'' is not a 32-bit integer"},
        {"a:3", "'a' is not a 32-bit integer"},
        {"1:", "'' is not a 32-bit integer"},
        {"1.5", "'1.5' is not a 32-bit integer"},
        {"2147483648", "'2147483648' is not a 32-bit integer"},
        {"5:1", "the start lies above the end"},
        {"0:4:0", "the step must be positive"},
        {"0:4:-1", "the step must be positive"},
        {"1:2:3:4", "more than three parts"},
        {"1:8:x1", "the factor must be 2 or more"},
        {"0:8:x2", "powers start from a positive value"},
        {"-4:8:x2", "powers start from a positive value"},
        {"1:8:xy", "'xy' is not a 32-bit integer or xF"},
        {"9:8:x2", "the start lies above the end"},
        {"1,,2", "an empty item in the list"},
        {"1,", "an empty item in the list"},
        {"3,1,3", "'3' is listed twice"},
        {"1,a", "'a' is not a 32-bit integer"},
        {"1,2:3", "'2:3' is not a 32-bit integer"},
    };
    for (const auto& [text, error] : cases) {
        const RangeParse parsed = parseRange(text);
        EXPECT_FALSE(parsed.range) << text;
        EXPECT_EQ(parsed.error, error) << text;
    }
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Command parse(std::vector<std::string> arguments) {
    return parseCommandLine(arguments);
}

TEST(CommandLine, ModesAndDefaults) {
    EXPECT_EQ(parse({}).mode, Command::Mode::Window);
    const Command version = parse({"--version"});
    EXPECT_EQ(version.mode, Command::Mode::Version);
    EXPECT_EQ(version.text.rfind("bank-conflicts ", 0), 0u);
    const Command help = parse({"--help"});
    EXPECT_EQ(help.mode, Command::Mode::Help);
    EXPECT_NE(help.text.find("sweep"), std::string::npos);

    const Command defaults = parse({"sweep"});
    ASSERT_EQ(defaults.mode, Command::Mode::Sweep) << defaults.text;
    EXPECT_EQ(defaults.sweep.kernels.size(), 6u);
    EXPECT_EQ(defaults.sweep.kernels[2], Kernel::NBodyGeneralized);
    EXPECT_EQ(defaults.sweep.base.values(), std::vector<std::int32_t>{0});
    EXPECT_EQ(defaults.sweep.stride.values(), std::vector<std::int32_t>{1});
    EXPECT_EQ(defaults.sweep.sharedSize, 4096u);
    EXPECT_EQ(defaults.sweep.localSize, 64u);
    EXPECT_EQ(defaults.sweep.banks, 16);
    EXPECT_EQ(defaults.sweep.runs, 200);
    EXPECT_EQ(defaults.sweep.precision, 0.02);
    EXPECT_EQ(defaults.sweep.minRuns, 10);
    EXPECT_FALSE(defaults.sweep.modelOnly);
    EXPECT_TRUE(parse({"sweep", "--model-only"}).sweep.modelOnly);
    const Command precise = parse({"sweep", "--precision", "0.005", "--min-runs", "050"});
    ASSERT_EQ(precise.mode, Command::Mode::Sweep) << precise.text;
    EXPECT_EQ(precise.sweep.precision, 0.005);
    EXPECT_EQ(precise.sweep.minRuns, 50);
    EXPECT_EQ(parse({"sweep", "--precision", "0"}).sweep.precision, 0.0);

    const Command full = parse({"sweep",
                                "--kernel",
                                "computeNBodyBroadcast",
                                "--kernel",
                                "computeReduceLinearAddressing",
                                "--kernel",
                                "computeNBodyBroadcast",
                                "--base",
                                "-4:4:4",
                                "--stride",
                                "0:64",
                                "--shared",
                                "1234",
                                "--local",
                                "32",
                                "--banks",
                                "32",
                                "--runs",
                                "3",
                                "--csv",
                                "out.csv",
                                "--json",
                                "out.json"});
    ASSERT_EQ(full.mode, Command::Mode::Sweep) << full.text;
    EXPECT_EQ(full.sweep.kernels,
              (std::vector<Kernel>{Kernel::NBodyBroadcast, Kernel::ReduceLinear}));
    EXPECT_EQ(full.sweep.base.values(), (std::vector<std::int32_t>{-4, 0, 4}));
    EXPECT_EQ(full.sweep.stride.count(), 65);
    EXPECT_EQ(full.sweep.sharedSize, 1234u);
    EXPECT_EQ(full.sweep.localSize, 32u);
    EXPECT_EQ(full.sweep.banks, 32);
    EXPECT_EQ(full.sweep.runs, 3);
    EXPECT_EQ(full.sweep.csvPath, "out.csv");
    EXPECT_EQ(full.sweep.jsonPath, "out.json");
    EXPECT_EQ(full.sweep.expression, "");
    // Without a file the CSV goes to standard output.
    EXPECT_EQ(parse({"sweep", "--csv"}).sweep.csvPath, "-");
}

// --expr times the shared-memory custom kernel unless --kernel names the buffer one; the kernels
// get the canonical text, the rows the typed one.
TEST(CommandLine, CustomIndex) {
    const Command shared = parse({"sweep", "--expr", "x*33+y", "--banks", "32"});
    ASSERT_EQ(shared.mode, Command::Mode::Sweep) << shared.text;
    EXPECT_EQ(shared.sweep.kernels, std::vector<Kernel>{Kernel::CustomShared});
    EXPECT_EQ(shared.sweep.expression, "x*33+y");
    EXPECT_EQ(shared.sweep.width.values(), std::vector<std::int32_t>{32});
    const KernelParameters p = sweepParameters(shared.sweep, -3, 5);
    EXPECT_EQ(p.expression, "((x * 33u) + y)");
    EXPECT_EQ(p.baseIndex, -3);
    EXPECT_EQ(p.stride, 5);
    EXPECT_EQ(p.width, 32u);

    const Command buffer = parse({"sweep", "--expr", "tid / stride", "--width", "048", "--kernel",
                                  "computeCustomAccessBuffer", "--stride", "1:4"});
    ASSERT_EQ(buffer.mode, Command::Mode::Sweep) << buffer.text;
    EXPECT_EQ(buffer.sweep.kernels, std::vector<Kernel>{Kernel::CustomBuffer});
    EXPECT_EQ(buffer.sweep.width.values(), std::vector<std::int32_t>{48});
    // Widths run as strides do: a list, in its order.
    const Command widths = parse({"sweep", "--expr", "x * 33 + y", "--width", "16,8"});
    ASSERT_EQ(widths.mode, Command::Mode::Sweep) << widths.text;
    EXPECT_EQ(widths.sweep.width.values(), (std::vector<std::int32_t>{16, 8}));
    EXPECT_EQ(sweepParameters(widths.sweep, 0, 1, 8).width, 8u);
    // Without --expr the custom kernels are not among the defaults.
    for (const Kernel kernel : parse({"sweep"}).sweep.kernels) {
        EXPECT_NE(kernelInfo(kernel).inputs, KernelInputs::Expression) << kernelInfo(kernel).name;
    }
}

// Every bad argument is one line that names it.
TEST(CommandLine, UsageErrorsNameTheArgument) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--frobnicate"}, "--frobnicate"},
        {{"sweep", "--frobnicate"}, "--frobnicate"},
        {{"sweep", "--stride", "5:1"}, "--stride"},
        {{"sweep", "--base", "x"}, "--base"},
        {{"sweep", "--shared", "0"}, "--shared"},
        {{"sweep", "--shared", "4097"}, "--shared"},
        {{"sweep", "--local", "2000"}, "--local"},
        {{"sweep", "--local", "ab"}, "--local"},
        {{"sweep", "--banks", "24"}, "--banks"},
        {{"sweep", "--runs", "0"}, "--runs"},
        {{"sweep", "--kernel", "computeNothing"}, "computeNothing"},
        {{"sweep", "--stride", "-2147483648:2147483647"}, "--stride"},
        {{"sweep", "--csv", "a.csv", "b.csv"}, "b.csv"},
        {{"sweep", "--expr", "tid / 0"}, "--expr 'tid / 0': thread 0 divides by zero"},
        {{"sweep", "--expr", "tid +"}, "--expr 'tid +': column 6: an operand is missing"},
        {{"sweep", "--expr", ""}, "--expr '': column 1: an operand is missing"},
        {{"sweep", "--expr", "tidx"}, "column 1: unknown name 'tidx'"},
        // A fault at one row of the range names the row.
        {{"sweep", "--expr", "tid % stride", "--stride", "-2:2"},
         "at base 0 stride 0: thread 0 divides by zero"},
        {{"sweep", "--expr", "1 << (tid - 60)", "--local", "64"}, "thread 0 shifts by 32 or more"},
        {{"sweep", "--expr", "tid", "--kernel", "computeNBodyDynamic"}, "computeNBodyDynamic"},
        {{"sweep", "--kernel", "computeCustomAccessBuffer"}, "needs --expr"},
        {{"sweep", "--width", "8"}, "--width is the custom index's row width: give --expr too"},
        {{"sweep", "--expr", "tid", "--width", "0"}, "--width"},
        {{"sweep", "--expr", "tid", "--width", "1025"}, "--width"},
        {{"sweep", "--expr", "tid", "--width", "8,0"}, "--width 8,0: each width must be 1 to 1024"},
        {{"sweep", "--stride", "1,1"}, "bad range '1,1' for --stride: '1' is listed twice"},
        {{"sweep", "--base", "0:8:x2"}, "--base"},
        {{"sweep", "--expr", "x / (width - 8)", "--width", "4:16:x2"},
         "at base 0 stride 1 width 8: thread 0 divides by zero"},
        {{"walk"}, "walk"},
        {{"sweep", "--runs", "0x10"}, "--runs"},
        {{"sweep", "--precision", "1e-2"}, "--precision"},
        {{"sweep", "--precision", "1.5"}, "--precision"},
        {{"sweep", "--min-runs", "0"}, "--min-runs"},
        {{"sweep", "--local", "1e2"}, "--local"},
        // Counts past 64 bits, told in full rather than wrapped.
        {{"sweep", "--base", "0:2147483647", "--stride", "0:2147483647"},
         "27670116110564327424 combinations"},
        {{"sweep", "--base", "-2147483648:2147483647", "--stride", "-2147483648:2147483647"},
         "110680464442257309696 combinations"},
        {{"sweep", "--csv", "out.csv", "--json", "./out.csv"}, "the same file"},
        {{"sweep", "--json", "/"}, "--json '/': Is a directory"},
        {{"sweep", "--expr", "tid", "--element", "48"}, "--element"},
        {{"sweep", "--expr", "tid", "--element", "256"}, "--element"},
        {{"sweep", "--expr", "tid", "--access", "exchange"}, "--access"},
        {{"sweep", "--expr", "tid", "--wave", "8"}, "--wave"},
        {{"sweep", "--expr", "tid", "--wave", "48"}, "--wave"},
        {{"sweep", "--expr", "tid", "--access", "atomic", "--element", "64"},
         "--element 64 --access atomic: atomics take 32-bit elements"},
        {{"sweep", "--expr", "tid", "--access", "atomic", "--element", "128"}, "--element 128"},
        {{"sweep", "--element", "64"}, "--element applies to computeCustomAccess"},
        {{"sweep", "--kernel", "computeNBodyDynamic", "--access", "store"}, "--access applies"},
        {{"sweep", "--wave", "32"}, "--wave applies"},
        {{"sweep", "--expr", "tid", "--element", "128", "--shared", "3", "--local", "1"},
         "a shared size of 3 words holds no 128-bit element"},
    };
    for (const auto& [arguments, named] : cases) {
        const Command command = parseCommandLine(arguments);
        EXPECT_EQ(command.mode, Command::Mode::UsageError) << arguments.back();
        EXPECT_NE(command.text.find(named), std::string::npos) << command.text;
        EXPECT_EQ(command.text.find('\n'), std::string::npos) << command.text;
    }
}

// Every number is decimal, as in the window's fields: leading zeros do not make it octal.
TEST(CommandLine, NumbersAreDecimal) {
    const Command c = parse({"sweep", "--shared", "0064", "--local", "010", "--runs", "010",
                             "--banks", "032", "--stride", "010:012"});
    ASSERT_EQ(c.mode, Command::Mode::Sweep) << c.text;
    EXPECT_EQ(c.sweep.sharedSize, 64u);
    EXPECT_EQ(c.sweep.localSize, 10u);
    EXPECT_EQ(c.sweep.runs, 10);
    EXPECT_EQ(c.sweep.banks, 32);
    EXPECT_EQ(c.sweep.stride.values(), (std::vector<std::int32_t>{10, 11, 12}));
    const Command nine = parse({"sweep", "--shared", "09"});
    ASSERT_EQ(nine.mode, Command::Mode::Sweep) << nine.text;
    EXPECT_EQ(nine.sweep.sharedSize, 9u);
}

// An output must be a regular file or a new path: a FIFO would block the sweep in its open.
TEST(CommandLine, RefusesOutputsThatAreNoRegularFiles) {
    const std::string fifo = ::testing::TempDir() + "tessel_fifo_" + std::to_string(::getpid());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const char* option : {"--csv", "--json"}) {
        const Command c = parse({"sweep", option, fifo});
        EXPECT_EQ(c.mode, Command::Mode::UsageError);
        EXPECT_NE(c.text.find(std::string(option) + " '" + fifo + "': not a regular file"),
                  std::string::npos)
            << c.text;
    }
    ::unlink(fifo.c_str());
}

// Outputs are compared as the files they name once every link is followed, a dangling one
// included; an empty name, a missing folder, standard output given as a file while it takes the
// table, and standard output asked for twice are refused before any GL work.
TEST(CommandLine, RefusesOutputsThatClashOrCannotBeMade) {
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) /
                                         ("tessel_outputs_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string json = (folder / "new.json").string();
    const std::string link = (folder / "link.csv").string();
    std::filesystem::create_symlink(json, link);
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{"sweep", "--csv", link, "--json", json}, "--csv and --json name the same file"},
        {{"sweep", "--csv", "", "--runs", "1"}, "cannot write --csv '': no file name"},
        {{"sweep", "--json", ""}, "cannot write --json '': no file name"},
        {{"sweep", "--csv", "/nonexistent/dir/x.csv"}, "no folder /nonexistent/dir"},
        {{"sweep", "--json", "/dev/stdout"}, "--json '/dev/stdout' is standard output"},
        {{"sweep", "--csv", "/dev/stdout"}, "--csv '/dev/stdout' is standard output"},
        {{"sweep", "--csv", "-", "--json", "-"}, "both ask for standard output"},
        // The path is checked before the index over every combination, which is slow and
        // would have been said first.
        {{"sweep", "--expr", "tid / (stride - 7)", "--stride", "0:9", "--csv",
          "/nonexistent/dir/x.csv"},
         "no folder /nonexistent/dir"},
    };
    for (const auto& c : cases) {
        const Command parsed = parse(c.arguments);
        EXPECT_EQ(parsed.mode, Command::Mode::UsageError) << c.error;
        EXPECT_NE(parsed.text.find(c.error), std::string::npos) << parsed.text;
    }
    // Standard output in place of the table, for the JSON as for the CSV.
    const Command jsonOut = parse({"sweep", "--json", "-", "--csv", (folder / "a.csv").string()});
    EXPECT_EQ(jsonOut.mode, Command::Mode::Sweep) << jsonOut.text;
    std::filesystem::remove_all(folder);
}

TEST(SweepExitCode, FollowsTheRules) {
    EXPECT_EQ(sweepExitCode(false, false), 0);
    EXPECT_EQ(sweepExitCode(true, false), 3);
    EXPECT_EQ(sweepExitCode(false, true), 130);
    EXPECT_EQ(sweepExitCode(true, true), 130);
}

StudyRow sampleRow() {
    StudyRow row;
    row.kernel = "computeNBodyDynamic";
    row.base = -1;
    row.stride = 32;
    row.sharedSize = 4096;
    row.localSize = 64;
    row.banks = 32;
    row.predictedDegree = 32;
    row.recordedDegree = 32;
    row.runs = 3;
    row.medianMs = 2.5;
    row.minMs = 2.0;
    row.maxMs = 4.0;
    row.referenceMedianMs = 1.25;
    row.ratio = RatioEstimate{true, 2.0, 1.5, 2.5, true};
    row.renderer = "Big GPU, \"Pro\" edition";
    row.groups = 64;
    row.meanPasses = 32;
    row.driver = "Mesa 22.3.6";
    row.glVersion = "4.5";
    row.programVersion = "1.1.0";
    return row;
}

// Files keep every digit and no noise: the shortest text that reads back as the value, a float
// time as the float it is; the table shows the ratio to the precision its interval supports.
TEST(SweepReport, DigitsAsTheEvidenceSupports) {
    EXPECT_EQ(exportNumber(0.1), "0.1");
    EXPECT_EQ(exportNumber(1.0 / 3.0), "0.3333333333333333");
    EXPECT_EQ(exportNumber(36.954887f), "36.954887");
    EXPECT_EQ(exportNumber(2.0), "2");
    const struct {
        RatioEstimate ratio;
        int decimals;
    } cases[] = {
        {{true, 1.93, 1.88, 1.98, true}, 2},       {{true, 1.0, 0.8, 1.2, true}, 1},
        {{true, 1.0012, 1.0010, 1.0014, true}, 4}, {{true, 3.0, 1.0, 7.0, true}, 0},
        {{true, 1.5, 1.5, 1.5, false}, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(supportedDecimals(c.ratio), c.decimals) << c.ratio.ratio;
    }
    // The window's times: three significant digits, never an exponent, a carry taken into
    // account.
    const struct {
        double value;
        const char* text;
    } times[] = {{75.2934, "75.3"}, {0.012345, "0.0123"}, {1234.6, "1235"},    {9.996, "10.0"},
                 {0.0, "0"},        {0.9996, "1.00"},     {123456.0, "123456"}};
    for (const auto& t : times) {
        EXPECT_EQ(significantText(t.value, 3), t.text) << t.value;
    }
    StudyRow row = sampleRow();
    row.ratio = RatioEstimate{true, 2.0189393939, 1.8716, 2.1703, true};
    row.medianMs = 36.954887;
    const std::string table = sweepTableRow(row);
    EXPECT_NE(table.find(" 2.0 "), std::string::npos) << table;
    EXPECT_NE(table.find(" 1.9 "), std::string::npos) << table;
    EXPECT_NE(table.find(" 36.95 "), std::string::npos) << table;
    const std::string csv = sweepCsvRow(row);
    EXPECT_NE(csv.find(",2.0189393939,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",1.8716,2.1703,"), std::string::npos) << csv;
    EXPECT_NE(sweepJsonObject(row).find("\"median_ms\": 36.954887,"), std::string::npos);
}

TEST(SweepReport, WritesCsvWithQuotedFields) {
    EXPECT_EQ(sweepCsvHeader(),
              "kernel,base,stride,shared_size,local_size,banks,predicted_degree,recorded_degree,"
              "runs,median_ms,min_ms,max_ms,reference_median_ms,ratio,cycles_per_load,renderer,"
              "groups,mean_passes,ratio_low,ratio_high,reference_cycles_per_load,driver,gl_version,"
              "program_version,expression,width,element_bits,access,wave,min_passes\r\n");
    EXPECT_EQ(
        sweepCsvRow(sampleRow()),
        "computeNBodyDynamic,-1,32,4096,64,32,32,32,3,2.5,2,4,1.25,2,,"
        "\"Big GPU, \"\"Pro\"\" edition\",64,32,1.5,2.5,,Mesa 22.3.6,4.5,1.1.0,,,32,load,16,\r\n");
    StudyRow custom = sampleRow();
    custom.kernel = "computeCustomAccess";
    custom.expression = "x * 32 + (y ^ x)";
    custom.width = 48;
    const std::string row = sweepCsvRow(custom);
    EXPECT_EQ(row.substr(row.find("1.1.0")), "1.1.0,x * 32 + (y ^ x),48,32,load,16,\r\n");
    // No work group ran: the times are empty.
    StudyRow idle = sampleRow();
    idle.groups = 0;
    idle.runs = 0;
    idle.medianMs.reset();
    idle.minMs.reset();
    idle.maxMs.reset();
    idle.referenceMedianMs.reset();
    idle.ratio = RatioEstimate();
    EXPECT_EQ(sweepCsvRow(idle),
              "computeNBodyDynamic,-1,32,4096,64,32,32,32,0,,,,,,,"
              "\"Big GPU, \"\"Pro\"\" edition\",0,32,,,,Mesa 22.3.6,4.5,1.1.0,,,32,load,16,\r\n");
}

TEST(SweepReport, WritesJsonObjectsInColumnOrder) {
    StudyRow withCycles = sampleRow();
    withCycles.cyclesPerLoad = 12.5;
    withCycles.expression = "x * 33 + y";
    withCycles.width = 8;
    const auto parsed = nlohmann::ordered_json::parse(sweepJson({sampleRow(), withCycles}));
    ASSERT_EQ(parsed.size(), 2u);
    std::vector<std::string> keys;
    for (const auto& item : parsed[0].items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, sweepColumns());
    EXPECT_TRUE(parsed[0]["cycles_per_load"].is_null());
    EXPECT_EQ(parsed[1]["cycles_per_load"], 12.5);
    EXPECT_EQ(parsed[0]["renderer"], "Big GPU, \"Pro\" edition");
    EXPECT_EQ(parsed[0]["base"], -1);
    EXPECT_TRUE(parsed[0]["expression"].is_null());
    EXPECT_TRUE(parsed[0]["width"].is_null());
    EXPECT_EQ(parsed[1]["expression"], "x * 33 + y");
    EXPECT_EQ(parsed[1]["width"], 8);
    EXPECT_EQ(sweepJson({}), "[]\n");
}

// The file is a whole array after every row, byte for byte what the rows so far make, and a row
// rewrites nothing of the rows before it.
TEST(SweepReport, KeepsTheJsonFileWholeAfterEveryRow) {
    const std::string path =
        ::testing::TempDir() + "tessel_sweep_" + std::to_string(::getpid()) + ".json";
    {
        std::ofstream(path) << std::string(5000, 'x');
        RowSink file(RowFormat::Json, path, "");
        std::vector<StudyRow> rows;
        EXPECT_EQ(fileText(path), "[]\n");
        for (int i = 0; i < 3; ++i) {
            StudyRow row = sampleRow();
            row.stride = i;
            const std::string before = fileText(path);
            file.add(sweepTable(), row);
            rows.push_back(row);
            const std::string after = fileText(path);
            ASSERT_EQ(after, sweepJson(rows));
            EXPECT_EQ(nlohmann::json::parse(after).size(), rows.size());
            // All but the closing bracket is kept as it was.
            EXPECT_EQ(after.compare(0, before.size() - 3, before, 0, before.size() - 3), 0);
        }
    }
    std::remove(path.c_str());
}

// Every format to standard output, as a reader downstream gets it: a header and a line a row, or
// an array whole once finished; a CSV file holds its header and every row written so far.
TEST(RowSink, WritesEachFormatWhole) {
    const ColumnTable<StudyRow>& table = sweepTable();
    const std::vector<StudyRow> rows = {sampleRow(), sampleRow()};
    for (const RowFormat format : {RowFormat::Table, RowFormat::Csv, RowFormat::Json}) {
        ::testing::internal::CaptureStdout();
        {
            RowSink out(format, "-", table.headerText(format));
            for (const StudyRow& row : rows) {
                out.add(table, row);
            }
            out.finish();
        }
        const std::string written = ::testing::internal::GetCapturedStdout();
        if (format == RowFormat::Json) {
            EXPECT_EQ(written, sweepJson(rows));
        } else if (format == RowFormat::Csv) {
            EXPECT_EQ(written, sweepCsvHeader() + sweepCsvRow(rows[0]) + sweepCsvRow(rows[1]));
        } else {
            EXPECT_EQ(written,
                      sweepTableHeader() + sweepTableRow(rows[0]) + sweepTableRow(rows[1]));
        }
    }
    ::testing::internal::CaptureStdout();
    {
        RowSink empty(RowFormat::Json, "-", "");
        empty.finish();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[]\n");

    const std::string path =
        ::testing::TempDir() + "tessel_sink_" + std::to_string(::getpid()) + ".csv";
    {
        RowSink file(RowFormat::Csv, path, table.csvHeader());
        file.add(table, rows[0]);
        EXPECT_EQ(fileText(path), sweepCsvHeader() + sweepCsvRow(rows[0]));
    }
    std::remove(path.c_str());
}

TEST(SweepReport, AlignsTheTable) {
    const std::string header = sweepTableHeader();
    const std::string row = sweepTableRow(sampleRow());
    // Every numeric column ends where its name ends.
    for (const char* column : {"stride", "banks", "median_ms", "ratio"}) {
        const std::size_t end = header.find(column) + std::string(column).size();
        EXPECT_NE(row[end - 1], ' ') << column;
        EXPECT_EQ(row[end], ' ') << column;
    }
}

} // namespace
} // namespace tessel
