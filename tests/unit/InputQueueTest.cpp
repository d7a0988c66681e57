#include "platform/InputQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessel {
namespace {

// Keys written as one letter that stand for GLFW's codes of keys that type nothing.
constexpr std::pair<char, int> namedKeys[] = {{'C', 341}, {'R', 257}, {'K', 259}};

// Events written as words: "A+" press of key A, "A-" its release, "^A+" with Ctrl held, "C" the
// Ctrl key, "R" Return, "K" Backspace, "b0+" button 0 pressed, "s" a scroll, "'x" the character
// x, "@n" the cursor moved to (n, n).
InputEvent parse(std::string word) {
    InputEvent e;
    if (word[0] == '^') {
        e.mods = 0x2;
        word.erase(0, 1);
    }
    if (word[0] == '@') {
        e.kind = InputEvent::Kind::Cursor;
        e.scrollX = e.scrollY = std::stod(word.substr(1));
    } else if (word == "s") {
        e.kind = InputEvent::Kind::Scroll;
        e.scrollY = 1.0;
    } else if (word[0] == '\'') {
        e.kind = InputEvent::Kind::Char;
        e.code = word[1];
    } else if (word[0] == 'b') {
        e.kind = InputEvent::Kind::Button;
        e.code = word[1] - '0';
        e.action = word.back() == '+' ? 1 : 0;
    } else {
        e.kind = InputEvent::Kind::Key;
        e.code = word[0];
        for (const auto& [letter, code] : namedKeys) {
            e.code = letter == word[0] ? code : e.code;
        }
        e.action = word.back() == '+' ? 1 : 0;
    }
    return e;
}

std::string show(const InputEvent& e) {
    switch (e.kind) {
    case InputEvent::Kind::Scroll:
        return "s";
    case InputEvent::Kind::Char:
        return std::string("'") + static_cast<char>(e.code);
    case InputEvent::Kind::Cursor:
        return "@" + std::to_string(static_cast<int>(e.scrollX));
    case InputEvent::Kind::Button:
        return "b" + std::to_string(e.code) + (e.action == 1 ? "+" : "-");
    case InputEvent::Kind::Key:
        break;
    }
    char letter = static_cast<char>(e.code);
    for (const auto& [name, code] : namedKeys) {
        letter = code == e.code ? name : letter;
    }
    return (e.mods != 0 ? "^" : "") + std::string(1, letter) + (e.action == 1 ? "+" : "-");
}

struct QueueCase {
    const char* name;
    std::vector<std::string> pushed;
    // What each following frame takes, in order, until the queue is empty.
    std::vector<std::vector<std::string>> frames;
};

void PrintTo(const QueueCase& c, std::ostream* os) {
    *os << c.name;
}

class InputQueueFrames : public ::testing::TestWithParam<QueueCase> {};

// Whatever arrived between two frames, every key and button changes at most once a frame, in
// the order it happened, and nothing is lost.
TEST_P(InputQueueFrames, DeliverEveryTransitionInOrder) {
    const QueueCase& c = GetParam();
    InputQueue queue;
    for (const std::string& word : c.pushed) {
        queue.push(parse(word));
    }
    std::vector<std::vector<std::string>> frames;
    while (!queue.empty() && frames.size() <= c.pushed.size()) {
        std::vector<std::string> frame;
        for (const InputEvent& e : queue.takeFrame()) {
            frame.push_back(show(e));
        }
        frames.push_back(frame);
    }
    EXPECT_EQ(frames, c.frames);
    EXPECT_TRUE(queue.takeFrame().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, InputQueueFrames,
    ::testing::Values(
        QueueCase{"QuickTap", {"R+", "R-"}, {{"R+"}, {"R-"}}},
        QueueCase{"HeldKey", {"R+"}, {{"R+"}}},
        QueueCase{"ThreeQuickTaps",
                  {"R+", "R-", "R+", "R-", "R+", "R-"},
                  {{"R+"}, {"R-"}, {"R+"}, {"R-"}, {"R+"}, {"R-"}}},
        // Ctrl+A then "16": the characters wait until the selection has happened, then come
        // together with the keys that typed them.
        QueueCase{"ShortcutBeforeTyping",
                  {"C+", "^A+", "^A-", "C-", "1+", "'1", "1-", "6+", "'6", "6-"},
                  {{"C+", "^A+"}, {"^A-", "C-", "1+", "'1", "1-", "6+", "'6", "6-"}}},
        // Typed text and the Return that confirms it in one frame: the GUI takes the characters
        // before the key.
        QueueCase{"TypingTakesOneFrame",
                  {"6+", "'6", "6-", "4+", "'4", "4-", "R+", "R-"},
                  {{"6+", "'6", "6-", "4+", "'4", "4-", "R+"}, {"R-"}}},
        // "1", Backspace, "2" leaves "2": the character after Backspace waits for it to act.
        QueueCase{"CharacterAfterAnEditingKeyWaits",
                  {"1+", "'1", "1-", "K+", "2+", "'2", "K-", "2-"},
                  {{"1+", "'1", "1-", "K+", "2+"}, {"'2", "K-", "2-"}}},
        // "0" typed, then a click on another field: the character reaches the field it was
        // typed into before the click can move the focus.
        QueueCase{"TextBeforeAClickElsewhere",
                  {"0+", "'0", "0-", "@5", "b0+", "b0-"},
                  {{"0+", "'0", "0-", "@5"}, {"b0+"}, {"b0-"}}},
        QueueCase{"SeveralKeysInOneFrame", {"A+", "B+", "C+"}, {{"A+", "B+", "C+"}}},
        QueueCase{"QuickClick", {"b0+", "b0-"}, {{"b0+"}, {"b0-"}}},
        QueueCase{"TwoButtons", {"b0+", "b1+", "b0-", "b1-"}, {{"b0+", "b1+"}, {"b0-", "b1-"}}},
        // Ctrl let go right after S: S is seen while Ctrl is still down.
        QueueCase{"ModifierReleasedJustAfter", {"^S+", "C-", "^S-"}, {{"^S+"}, {"C-", "^S-"}}},
        QueueCase{"ScrollsOneAFrame", {"s", "s", "'x"}, {{"s"}, {"s", "'x"}}},
        QueueCase{"CharactersAlone", {"'a", "'b", "'c"}, {{"'a", "'b", "'c"}}},
        // Two clicks at two places: each press and each release comes with the position it
        // happened at.
        QueueCase{"ClicksKeepTheirPlaces",
                  {"@1", "b0+", "b0-", "@2", "b0+", "b0-"},
                  {{"@1", "b0+"}, {"b0-"}, {"@2", "b0+"}, {"b0-"}}},
        // A click and a quick move away: the release is seen where the click was.
        QueueCase{"ReleaseBeforeTheMovesAfterIt",
                  {"@1", "b0+", "b0-", "@5", "@9"},
                  {{"@1", "b0+"}, {"b0-"}, {"@5", "@9"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Events that arrive between frames in pieces: Ctrl pressed before one frame, S pressed and both
// released before the next; S must arrive in a frame where Ctrl is still down.
TEST(InputQueue, KeepsAModifierDownForAKeyThatArrivesLater) {
    InputQueue queue;
    queue.push(parse("C+"));
    ASSERT_EQ(queue.takeFrame().size(), 1u);
    for (const char* word : {"^S+", "C-", "^S-"}) {
        queue.push(parse(word));
    }
    const auto frame = queue.takeFrame();
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(show(frame[0]), "^S+");
}

TEST(InputQueue, DropsTheOldestPastItsCapacity) {
    InputQueue queue;
    for (std::size_t i = 0; i < InputQueue::capacity + 5; ++i) {
        InputEvent e;
        e.kind = InputEvent::Kind::Char;
        e.code = static_cast<int>(i);
        queue.push(e);
    }
    EXPECT_EQ(queue.size(), InputQueue::capacity);
    EXPECT_EQ(queue.takeFrame().front().code, 5);
}

} // namespace
} // namespace tessel
