// The one command line every host reads: a table of lines against what
// each must give (the run's look and seed, the host's rows, the answer or
// the one message), and the help's layout made from the rows.
#include <gtest/gtest.h>

#include "command_line.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace {

enum HostId { ROW_FILE, ROW_WINDOW, ROW_TEXT, ROW_FLAG, ROW_REFUSED };

const struct CommandOption FILE_ROW = {"out", OPTION_FILE, "FILE", "where the lines go", 0, 0,
                                       NULL, NULL, ROW_FILE};
const struct CommandOption WINDOW_ROW = {"window-id", OPTION_ID, "ID", "the window to draw on",
                                         0, 0x1FFFFFFF, NULL, NULL, ROW_WINDOW};
const struct CommandOption TEXT_ROW = {"display", OPTION_TEXT, "NAME", "the display", 0, 0,
                                       NULL, NULL, ROW_TEXT};
const struct CommandOption FLAG_ROW = {"root", OPTION_SWITCH, NULL, "draw on the root window",
                                       0, 1, NULL, NULL, ROW_FLAG};
// A row the host refuses once it sees its value, as a host finds faults
// the shapes cannot.
const struct CommandOption REFUSED_ROW = {"odd", OPTION_NUMBER, "N", "an odd number", 0, 99,
                                          NULL, NULL, ROW_REFUSED};

const struct CommandOption *const ROWS[] = {&FILE_ROW,  &WINDOW_ROW,    &TEXT_ROW,
                                            &FLAG_ROW,  &REFUSED_ROW,   &SEED_OPTION,
                                            &FRAMES_OPTION, &HELP_OPTION, &VERSION_OPTION};

struct Host {
    FILE *err = stderr; // where the host reports what it refuses
    std::string file, text;
    long long window = 0;
    int flag = -1;
    int taken = 0;
};

const struct CommandLine *Line();

int Take(void *record, const struct CommandOption *row, const struct OptionValue *value)
{
    Host *host = static_cast<Host *>(record);
    host->taken++;
    switch (row->id) {
    case ROW_FILE: host->file = value->text; break;
    case ROW_WINDOW: host->window = value->number; break;
    case ROW_TEXT: host->text = value->text; break;
    case ROW_FLAG: host->flag = (int)value->number; break;
    case ROW_REFUSED:
        if (value->number % 2 == 0)
            return CommandLineError(Line(), host->err, "--odd takes an odd number, not %lld",
                                    value->number);
        break;
    }
    return 0;
}

const struct CommandLine *Line()
{
    static const struct CommandLine line = {
        "probe", "A host for the tests, with a row of every shape.", 1, ROWS,
        (int)(sizeof ROWS / sizeof ROWS[0]), Take, "Its notes."};
    return &line;
}

struct Outcome {
    enum Parsed parsed;
    struct HostRequest request;
    Host host;
    std::string out, err;
};

std::string ReadAll(FILE *stream)
{
    std::string text;
    rewind(stream);
    for (int c; (c = fgetc(stream)) != EOF;)
        text.push_back((char)c);
    fclose(stream);
    return text;
}

Outcome Parse(std::vector<const char *> arguments)
{
    arguments.insert(arguments.begin(), "probe");
    std::vector<char *> argv;
    for (const char *a : arguments)
        argv.push_back(const_cast<char *>(a));
    Outcome o;
    FILE *out = tmpfile(), *err = tmpfile();
    o.host.err = err;
    o.parsed = ParseCommandLine(Line(), (int)argv.size(), argv.data(), &o.request, &o.host, out,
                                err);
    o.out = ReadAll(out);
    o.err = ReadAll(err);
    return o;
}

std::string FirstLine(const std::string &text)
{
    return text.substr(0, text.find('\n'));
}

struct GoodCase {
    std::vector<const char *> args;
    int palette, flameHeight, speed, smooth;
    long long seed; // -1: none
    long long frames;
};

void PrintTo(const GoodCase &c, std::ostream *os)
{
    for (const char *a : c.args)
        *os << a << ' ';
}

class GoodLines : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodLines, GiveTheirLookSeedAndFrames)
{
    const GoodCase &c = GetParam();
    const Outcome o = Parse(c.args);
    ASSERT_EQ(o.parsed, PARSED_RUN) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.request.look.palette, c.palette);
    EXPECT_EQ(o.request.look.flameHeight, c.flameHeight);
    EXPECT_EQ(o.request.look.speed, c.speed);
    EXPECT_EQ(o.request.look.smooth, c.smooth);
    EXPECT_EQ(o.request.haveSeed, c.seed >= 0);
    if (c.seed >= 0) {
        EXPECT_EQ(o.request.seed, (uint32_t)c.seed);
    }
    EXPECT_EQ(o.request.frames, c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, GoodLines,
    ::testing::Values(
        GoodCase{{}, 0, 5, 60, 0, -1, -1},
        GoodCase{{"--speed", "30"}, 0, 5, 30, 0, -1, -1},
        GoodCase{{"--speed=30"}, 0, 5, 30, 0, -1, -1},
        GoodCase{{"-speed", "30"}, 0, 5, 30, 0, -1, -1},
        GoodCase{{"-speed=30"}, 0, 5, 30, 0, -1, -1},
        GoodCase{{"--speed", "30", "--speed", "40"}, 0, 5, 40, 0, -1, -1},
        GoodCase{{"--speed", "010"}, 0, 5, 10, 0, -1, -1},
        GoodCase{{"--smooth"}, 0, 5, 60, 1, -1, -1},
        GoodCase{{"--smooth", "--smooth=0"}, 0, 5, 60, 0, -1, -1},
        GoodCase{{"--smooth=1"}, 0, 5, 60, 1, -1, -1},
        GoodCase{{"--palette", "blue-gas"}, 1, 5, 60, 0, -1, -1},
        GoodCase{{"--palette=4"}, 4, 5, 60, 0, -1, -1},
        GoodCase{{"--palette", "green", "-palette", "fire"}, 0, 5, 60, 0, -1, -1},
        GoodCase{{"--flame-height", "1"}, 0, 1, 60, 0, -1, -1},
        GoodCase{{"--seed", "0"}, 0, 5, 60, 0, 0, -1},
        GoodCase{{"--seed", "4294967295"}, 0, 5, 60, 0, 4294967295ll, -1},
        GoodCase{{"--seed=00000000000000000000007"}, 0, 5, 60, 0, 7, -1},
        GoodCase{{"--frames", "0"}, 0, 5, 60, 0, -1, 0},
        GoodCase{{"--frames=4294967295", "--seed", "3"}, 0, 5, 60, 0, 3, 4294967295ll}));

struct BadCase {
    std::vector<const char *> args;
    const char *message; // the first line, whole
};

void PrintTo(const BadCase &c, std::ostream *os)
{
    for (const char *a : c.args)
        *os << a << ' ';
}

class BadLines : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadLines, SayOneThingThenTheUsage)
{
    const BadCase &c = GetParam();
    const Outcome o = Parse(c.args);
    EXPECT_EQ(o.parsed, PARSED_BAD);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(FirstLine(o.err), c.message);
    const std::string rest = o.err.substr(o.err.find('\n') + 1);
    EXPECT_EQ(rest.rfind("usage: probe ", 0), 0u) << o.err;
    // Nothing but the usage follows the message: its lines are indented.
    for (size_t at = rest.find('\n'); at + 1 < rest.size(); at = rest.find('\n', at + 1))
        EXPECT_EQ(rest.compare(at + 1, 2, "  "), 0) << o.err;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, BadLines,
    ::testing::Values(
        BadCase{{"--bogus"}, "probe: unknown option '--bogus'"},
        BadCase{{"-bogus=3"}, "probe: unknown option '-bogus=3'"},
        BadCase{{"extra"}, "probe: unknown argument 'extra'"},
        BadCase{{"-"}, "probe: unknown argument '-'"},
        BadCase{{"--"}, "probe: unknown argument '--'"},
        BadCase{{"--speed"}, "probe: --speed needs a value"},
        BadCase{{"--speed", "5"}, "probe: --speed needs a whole number 10..240, not '5'"},
        BadCase{{"--speed", "241"}, "probe: --speed needs a whole number 10..240, not '241'"},
        BadCase{{"--speed", "-30"}, "probe: --speed needs a whole number 10..240, not '-30'"},
        BadCase{{"--speed", "3e1"}, "probe: --speed needs a whole number 10..240, not '3e1'"},
        BadCase{{"--speed="}, "probe: --speed needs a whole number 10..240, not ''"},
        BadCase{{"--speed", "99999999999999999999999"},
                "probe: --speed needs a whole number 10..240, not '99999999999999999999999'"},
        BadCase{{"--palette", "red"},
                "probe: --palette is one of fire, blue-gas, green, violet, white-hot-embers, not "
                "'red'"},
        BadCase{{"--palette", "5"},
                "probe: --palette is one of fire, blue-gas, green, violet, white-hot-embers, not "
                "'5'"},
        BadCase{{"--smooth=yes"}, "probe: --smooth takes 0 or 1, not 'yes'"},
        BadCase{{"--smooth="}, "probe: --smooth takes 0 or 1, not ''"},
        BadCase{{"--seed", "4294967296"},
                "probe: --seed needs a whole number 0..4294967295, not '4294967296'"},
        BadCase{{"--help=1"}, "probe: --help takes no value: '--help=1'"},
        BadCase{{"--version="}, "probe: --version takes no value: '--version='"},
        BadCase{{"--out", ""}, "probe: --out needs a file name, not ''"},
        BadCase{{"--out", "--speed"}, "probe: --out needs a file name, not '--speed'"},
        BadCase{{"--window-id", "0"},
                "probe: --window-id needs a window's id (decimal or 0x hex), not '0'"},
        BadCase{{"--window-id", "0x20000000"},
                "probe: --window-id needs a window's id (decimal or 0x hex), not '0x20000000'"},
        BadCase{{"--window-id", "0x"},
                "probe: --window-id needs a window's id (decimal or 0x hex), not '0x'"},
        BadCase{{"--odd", "4"}, "probe: --odd takes an odd number, not 4"}));

TEST(CommandLine, HostRowsReachTheHostWithTheirValues)
{
    const Outcome o = Parse({"--out", "./-lines", "-window-id", "0x1fffffff", "--display=",
                             "-root", "--odd=7", "--root=0"});
    ASSERT_EQ(o.parsed, PARSED_RUN) << o.err;
    EXPECT_EQ(o.host.file, "./-lines");
    EXPECT_EQ(o.host.window, 0x1FFFFFFF);
    EXPECT_EQ(o.host.text, "");
    EXPECT_EQ(o.host.flag, 0);
    EXPECT_EQ(o.host.taken, 6);
    // The look is the core's own: no host row saw it.
    const Outcome look = Parse({"--speed", "20", "--window-id", "12"});
    EXPECT_EQ(look.host.taken, 1);
    EXPECT_EQ(look.host.window, 12);
}

TEST(CommandLine, AnswersComeAtOnceOnTheOutput)
{
    for (const auto &args : std::initializer_list<std::vector<const char *>>{
             {"--help"}, {"-h"}, {"-help"}, {"--speed", "30", "--help", "--bogus"}}) {
        const Outcome o = Parse(args);
        EXPECT_EQ(o.parsed, PARSED_ANSWERED);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.out.rfind("usage: probe ", 0), 0u) << o.out;
    }
    const Outcome version = Parse({"--version", "--bogus"});
    EXPECT_EQ(version.parsed, PARSED_ANSWERED);
    EXPECT_EQ(version.out, "probe " + std::string(CINDREL_VERSION_FOR_TESTS) + "\n");
}

TEST(CommandLine, HelpListsEveryRowWithinEightyColumns)
{
    const Outcome o = Parse({"--help"});
    std::vector<std::string> lines;
    for (size_t at = 0; at < o.out.size();) {
        const size_t end = o.out.find('\n', at);
        lines.push_back(o.out.substr(at, end - at));
        at = end + 1;
    }
    for (const std::string &line : lines)
        EXPECT_LE(line.size(), 79u) << line;
    // Each row begins a line of its own, its value named; the look's come
    // first with their ranges, choices and defaults from the table.
    std::vector<std::string> heads;
    for (int i = 0; i < LOOK_SETTING_COUNT; i++) {
        const struct CommandOption *row = LookOption(i);
        heads.push_back(std::string("  --") + row->name + (row->value ? " " : "") +
                        (row->value ? row->value : ""));
    }
    for (const struct CommandOption *row : ROWS)
        heads.push_back(row == &HELP_OPTION ? std::string("  --help, -h")
                                            : std::string("  --") + row->name +
                                                  (row->value ? " " : "") +
                                                  (row->value ? row->value : ""));
    size_t from = 0;
    for (const std::string &head : heads) {
        const size_t found = o.out.find("\n" + head + " ", from);
        ASSERT_NE(found, std::string::npos) << head;
        from = found + 1;
    }
    EXPECT_NE(o.out.find("10..240 (default: 60)"), std::string::npos);
    EXPECT_NE(o.out.find("shown in: fire, blue-gas,"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("white-hot-embers (default: fire)"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("--help, -h"), std::string::npos);
    EXPECT_EQ(lines.back(), "Its notes.");
}

TEST(CommandLine, LookRowsFollowTheTable)
{
    for (int i = 0; i < LOOK_SETTING_COUNT; i++) {
        const struct Setting *s = &LOOK_SETTINGS[i];
        const struct CommandOption *row = LookOption(i);
        EXPECT_STREQ(row->name, s->option);
        EXPECT_STREQ(row->help, s->help);
        EXPECT_EQ(row->lowest, s->lowest);
        EXPECT_EQ(row->highest, s->highest);
        EXPECT_EQ(row->id, CORE_OPTION_LOOK + i);
        const enum OptionShape shape = s->kind == SETTING_SWITCH   ? OPTION_SWITCH
                                       : s->kind == SETTING_NUMBER ? OPTION_NUMBER
                                                                   : OPTION_CHOICE;
        EXPECT_EQ(row->shape, shape) << s->option;
    }
    EXPECT_EQ(LookOption(-1), nullptr);
    EXPECT_EQ(LookOption(LOOK_SETTING_COUNT), nullptr);
}

} // namespace
