/*
 * Tests how console key events become the key codes a program reads. translateKeyEvent maps one
 * event to none, one or two codes, and KeyCodeReader returns them one per readKey call, holding a
 * second code for the next call. The table covers characters, the grey cursor block, the keypad
 * with Num Lock off, function keys, modifier combinations and events that give nothing, with one
 * parameterised test per entry. ScriptedConsole feeds a fixed series of events through an
 * EventSource callback and counts the reads, so tests can check how many events a read consumed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/console_keys.h"
#include "support/cases.h"

namespace {

using platform::ConsoleEventKind;
using platform::ConsoleKeyEvent;
using platform::KeyCodes;
namespace keys = platform::control_keys;

// Virtual-key and scan codes of the keys used below.
constexpr std::uint16_t kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12, kVkCapsLock = 0x14;
constexpr std::uint16_t kVkEnter = 0x0D, kVkEscape = 0x1B, kVkSpace = 0x20, kVkTab = 0x09;
constexpr std::uint16_t kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26, kVkDelete = 0x2E, kVkClear = 0x0C;
constexpr std::uint16_t kVkPageUp = 0x21, kVkDown = 0x28, kVkInsert = 0x2D;
constexpr std::uint16_t kVkF1 = 0x70, kVkF10 = 0x79, kVkF11 = 0x7A, kVkF12 = 0x7B;
constexpr std::uint16_t kVkA = 0x41, kVkC = 0x43, kVkN = 0x4E, kVkY = 0x59, kVk0 = 0x30, kVk1 = 0x31;
constexpr std::uint16_t kVkDivide = 0x6F;
// kGrey is the enhanced-key flag that separates the grey cursor block (224 first) from the same
// virtual keys on the keypad (0 first). For example, Up with kGrey gives 224, 72, while Ctrl with
// keypad Up gives 0, 141.
constexpr std::uint32_t kAlt = keys::kLeftAlt, kCtrl = keys::kLeftCtrl, kShift = keys::kShift;
constexpr std::uint32_t kGrey = keys::kEnhancedKey;

// scan stays 0 unless a case needs it. Only the Alt+A and Ctrl+A entries give 30, and only Alt+A
// yields it as its code.
ConsoleKeyEvent press(std::uint16_t vk, unsigned char character, std::uint32_t state = 0,
                      std::uint16_t scan = 0) {
  ConsoleKeyEvent event;
  event.kind = ConsoleEventKind::KeyPress;
  event.character = character;
  event.virtualKey = vk;
  event.scanCode = scan;
  event.controlKeyState = state;
  return event;
}

// Takes the event by value and changes only its kind, so a release carries the same key, character
// and modifiers as its press.
ConsoleKeyEvent release(ConsoleKeyEvent event) {
  event.kind = ConsoleEventKind::KeyRelease;
  return event;
}

// A default-constructed event stands for a mouse or focus event; both the table and the reader
// test expect it to yield no code.
ConsoleKeyEvent otherEvent() { return ConsoleKeyEvent{}; }

// KeyCodes is built as {count, first, second}, with unused slots left 0.
KeyCodes none() { return {}; }
KeyCodes one(int code) { return {1, code, 0}; }
KeyCodes two(int first, int second) { return {2, first, second}; }

// line is set from __LINE__ at each entry, so a failing case can be traced to its row of the
// table.
struct TranslationCase {
  int line;
  std::string name;
  ConsoleKeyEvent event;
  KeyCodes expected;
};

// Some worked readings follow. Ctrl+Alt+Delete gives 0, 163, Alt's code rather than Ctrl's. Alt
// with a keypad key gives nothing, because it starts a typed code. Ctrl+A with no character gives
// nothing, while Alt+A gives its scan code 30. A key with a character gives that character even
// with kGrey, as grey Enter shows.
const TranslationCase kTranslations[] = {
    // Keys with a character give that character, whatever the modifiers.
    {__LINE__, "y", press(kVkY, 'y'), one('y')},
    {__LINE__, "Shift+Y", press(kVkY, 'Y', kShift), one('Y')},
    {__LINE__, "n", press(kVkN, 'n'), one('n')},
    {__LINE__, "Enter", press(kVkEnter, '\r'), one(13)},
    {__LINE__, "Escape", press(kVkEscape, 27), one(27)},
    {__LINE__, "Escape reported without its character", press(kVkEscape, 0), one(27)},
    {__LINE__, "space", press(kVkSpace, ' '), one(32)},
    {__LINE__, "Ctrl+C", press(kVkC, 3, kCtrl), one(3)},
    {__LINE__, "8-bit character", press(0xDE, 0xE9), one(0xE9)},
    {__LINE__, "grey Enter", press(kVkEnter, '\r', kGrey), one(13)},
    // Grey cursor block: 224 first, with Alt 0.
    {__LINE__, "Up", press(kVkUp, 0, kGrey), two(224, 72)},
    {__LINE__, "Left", press(kVkLeft, 0, kGrey), two(224, 75)},
    {__LINE__, "Home", press(kVkHome, 0, kGrey), two(224, 71)},
    {__LINE__, "Delete", press(kVkDelete, 0, kGrey), two(224, 83)},
    {__LINE__, "Insert", press(kVkInsert, 0, kGrey), two(224, 82)},
    {__LINE__, "Shift+Down", press(kVkDown, 0, kGrey | kShift), two(224, 80)},
    {__LINE__, "Ctrl+Left", press(kVkLeft, 0, kGrey | kCtrl), two(224, 115)},
    {__LINE__, "Ctrl+PageUp", press(kVkPageUp, 0, kGrey | keys::kRightCtrl), two(224, 132)},
    {__LINE__, "Alt+Up", press(kVkUp, 0, kGrey | kAlt), two(0, 152)},
    {__LINE__, "Ctrl+Alt+Delete beats Ctrl", press(kVkDelete, 0, kGrey | kAlt | kCtrl), two(0, 163)},
    // The keypad with Num Lock off: 0 first.
    {__LINE__, "keypad Home", press(kVkHome, 0), two(0, 71)},
    {__LINE__, "keypad 5", press(kVkClear, 0), two(0, 76)},
    {__LINE__, "Ctrl+keypad Up", press(kVkUp, 0, kCtrl), two(0, 141)},
    {__LINE__, "Alt+keypad digit starts a typed code", press(kVkHome, 0, kAlt), none()},
    // Function keys.
    {__LINE__, "F1", press(kVkF1, 0), two(0, 59)},
    {__LINE__, "F10", press(kVkF10, 0), two(0, 68)},
    {__LINE__, "Shift+F1", press(kVkF1, 0, kShift), two(0, 84)},
    {__LINE__, "Ctrl+F1", press(kVkF1, 0, kCtrl), two(0, 94)},
    {__LINE__, "Alt+F10", press(kVkF10, 0, kAlt), two(0, 113)},
    {__LINE__, "F11", press(kVkF11, 0), two(224, 133)},
    {__LINE__, "F12", press(kVkF12, 0), two(224, 134)},
    {__LINE__, "Shift+F12", press(kVkF12, 0, kShift), two(224, 136)},
    {__LINE__, "Alt+F11", press(kVkF11, 0, keys::kRightAlt), two(224, 139)},
    // Keys that lose their character to a modifier.
    {__LINE__, "Ctrl+Tab", press(kVkTab, 0, kCtrl), two(0, 148)},
    {__LINE__, "Alt+A gives its scan code", press(kVkA, 0, kAlt, 30), two(0, 30)},
    {__LINE__, "Alt+1", press(kVk1, 0, kAlt), two(0, 120)},
    {__LINE__, "Alt+0", press(kVk0, 0, kAlt), two(0, 129)},
    {__LINE__, "Alt+Escape", press(kVkEscape, 0, kAlt), two(0, 1)},
    {__LINE__, "Ctrl+grey /", press(kVkDivide, 0, kGrey | kCtrl), two(0, 149)},
    // Keys with neither a character nor an extended code.
    {__LINE__, "Shift alone", press(kVkShift, 0, kShift), none()},
    {__LINE__, "Ctrl alone", press(kVkControl, 0, kCtrl), none()},
    {__LINE__, "Alt alone", press(kVkMenu, 0, kAlt), none()},
    {__LINE__, "Caps Lock", press(kVkCapsLock, 0), none()},
    {__LINE__, "Ctrl+A without a character", press(kVkA, 0, kCtrl, 30), none()},
    // Only presses count.
    {__LINE__, "release of y", release(press(kVkY, 'y')), none()},
    {__LINE__, "release of Up", release(press(kVkUp, 0, kGrey)), none()},
    {__LINE__, "mouse or focus event", otherEvent(), none()},
};
CASES_PRINT_AS_THEIR_NAME(TranslationCase)
class KeyEvents : public ::testing::TestWithParam<TranslationCase> {};

TEST_P(KeyEvents, TranslateIntoTheirCodes) {
  const TranslationCase& c = GetParam();
  SCOPED_CASE_TRACE(c);
  EXPECT_EQ(platform::translateKeyEvent(c.event), c.expected);
}
// Runs one test per table entry, named by slftest::CaseName.
INSTANTIATE_TEST_SUITE_P(Each, KeyEvents, ::testing::ValuesIn(kTranslations), slftest::CaseName());

// Feeds a fixed series of events; the console fails once they run out.
class ScriptedConsole {
 public:
  // The events go into a deque so each read can take the front one in order.
  explicit ScriptedConsole(std::vector<ConsoleKeyEvent> events) : events_(events.begin(), events.end()) {}

  // The callback captures this, so the console must outlive every use of it. Every call counts as
  // a read, including one that finds no events left and returns std::nullopt.
  platform::KeyCodeReader::EventSource source() {
    return [this]() -> std::optional<ConsoleKeyEvent> {
      ++reads_;
      if (events_.empty()) return std::nullopt;
      const ConsoleKeyEvent event = events_.front();
      events_.pop_front();
      return event;
    };
  }
  int reads() const { return reads_; }

 private:
  std::deque<ConsoleKeyEvent> events_;
  int reads_ = 0;
};

TEST(ConsoleKeys, ReaderSkipsWhatYieldsNothingAndHoldsTheSecondCode) {
  ScriptedConsole console({
      press(kVkShift, 0, kShift),          // skipped
      release(press(kVkShift, 0, kShift)),  // skipped
      otherEvent(),                         // skipped
      press(kVkUp, 0, kGrey),               // 224, then 72 held
      release(press(kVkUp, 0, kGrey)),
      press(kVkY, 'y'),
  });
  platform::KeyCodeReader reader;

  // The first three events give no code, so this read consumes four. It returns 224 from the Up
  // press and holds 72.
  EXPECT_EQ(reader.readKey(console.source()), 224);
  EXPECT_EQ(console.reads(), 4);
  EXPECT_TRUE(reader.holdsCode());

  // The held code answers the next read at once, without touching the console.
  EXPECT_EQ(reader.readKey(nullptr), 72);
  EXPECT_FALSE(reader.holdsCode());

  // The release of Up yields nothing and is skipped, then y is read: two more reads, six in all.
  EXPECT_EQ(reader.readKey(console.source()), 'y');
  EXPECT_EQ(console.reads(), 6);

  // A console that can no longer be read gives -1, and nothing is held.
  EXPECT_EQ(reader.readKey(console.source()), -1);
  EXPECT_FALSE(reader.holdsCode());
}

TEST(ConsoleKeys, FunctionKeyGivesZeroThenItsCode) {
  ScriptedConsole console({press(kVkF1, 0), press(kVkN, 'n')});
  platform::KeyCodeReader reader;
  // F1 gives 0 and holds 59, which is returned before n is read.
  EXPECT_EQ(reader.readKey(console.source()), 0);
  EXPECT_EQ(reader.readKey(console.source()), 59);
  EXPECT_EQ(reader.readKey(console.source()), 'n');
}

}  // namespace
