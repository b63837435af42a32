// rt::snprintf and rt::vformat against the host C library's snprintf.
#include "rt/format.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>

namespace {

// Hands the same format and arguments to rt's formatter and to the host's, and compares the
// returned count, the text and the bytes that should not change. The fixed tables go through
// expect_same_full, while the size loop and the random cases choose their own sizes in
// expect_same. Literal results serve where the two libraries part ways, and a sink collects output
// too long for the buffers. Random_formats keeps the format and its star values in members, then
// picks an argument whose C type fits the conversion.
constexpr size_t buffer_size = 512;
constexpr char untouched = 0x5a;

// Formats with both implementations into a buffer of the given size and
// compares the result and every byte written; bytes past the written part
// of the runtime's buffer must stay as they were.
template <typename... A> void expect_same(size_t size, const char *fmt, A... args) {
  ASSERT_LE(size, buffer_size);
  char want[buffer_size], got[buffer_size];
  memset(want, untouched, sizeof want);
  memset(got, untouched, sizeof got);
  int want_n = ::snprintf(want, size, fmt, args...);
  int got_n = rt::snprintf(got, size, fmt, args...);
  ASSERT_EQ(got_n, want_n) << "format \"" << fmt << "\" size " << size;
  // snprintf stores the text and its terminator, cut to size bytes. For "abc-  -17" the count is
  // 9, so size 4 gives min(4, 10) = 4 and size 12 gives 10. A count of -1 wraps to 0 here, so then
  // the whole buffer must be untouched.
  size_t written = size == 0 ? 0 : std::min(size, static_cast<size_t>(want_n) + 1);
  EXPECT_EQ(std::string(got, written), std::string(want, written))
      << "format \"" << fmt << "\" size " << size;
  for (size_t i = written; i < sizeof got; ++i) {
    ASSERT_EQ(got[i], untouched) << "format \"" << fmt << "\" size " << size << " wrote byte " << i;
  }
}

template <typename... A> void expect_same_full(const char *fmt, A... args) {
  expect_same(buffer_size, fmt, args...);
}

TEST(Format, LoaderMessagesMatchCLibrary) {
  const unsigned long long values[] = {
      0, 1, 0x7f, 0x1100000, 0x3c000000, 0xfffffffff, 0x12345678abcdef, ~0ull >> 1, ~0ull};
  for (unsigned long long v : values) {
    const unsigned long l = v;
    const long long s = static_cast<long long>(v);
    expect_same_full("  [%9llx, %9llx] {%9llx}", v, v >> 12, ~v);
    expect_same_full("  RAM: %016llx - %016llx: %lldkB\n", v, v + 0xfff, s >> 10);
    expect_same_full("%016llx", v);
    expect_same_full("%lldkB", s);
    expect_same_full("  Total RAM: %lldMB\n", -s);
    expect_same_full("Presetting memory %16lx - %16lx to '0x%x'\n", l, l >> 4,
                     static_cast<unsigned>(v & 0xff));
    expect_same_full(" at %08lx\n", l);
    expect_same_full("  moving module %02d { %lx-%lx } -> { %lx-%lx } [%ld]\n",
                     static_cast<int>(v % 120), l, l + 7, l >> 1, l ^ 0xff, static_cast<long>(l));
    expect_same_full("fatal: could not allocate MBI memory: %lu bytes\n", l);
    expect_same_full("ERROR: module target [%p-%p) overlaps\n", reinterpret_cast<void *>(l),
                     reinterpret_cast<void *>(l >> 3));
    expect_same_full(" (offset %c0x%lx)", v & 1 ? '-' : '+', l);
    expect_same_full("Cell size %zu larger than provided storage type %zu!\n",
                     static_cast<size_t>(v), sizeof(v));
  }
  const int ints[] = {0, 1, -1, 7, 42, 99, 100, 4096, INT_MAX, INT_MIN};
  for (int i : ints) {
    expect_same_full("%02d", i);
    expect_same_full("%d", i);
    expect_same_full("%u", static_cast<unsigned>(i));
    expect_same_full("%x", static_cast<unsigned>(i));
    expect_same_full("Module %hu '%s' empty, modules must not have zero size.", i & 0xffff, "rtld");
    expect_same_full("Unsupported value for address/size cells: %d/%d\n", i, i / -2);
    expect_same_full("  Raspberry Pi Model %s, Rev 1.%d, %dMB, SoC %s [%x]\n", "3B", i & 7, i,
                     "BCM2837", static_cast<unsigned>(i));
    expect_same_full("DT[@%d]: ", i);
  }
  const char *strings[] = {"", "x", "lib/zorbin", "a fairly long module command line -v -x=1"};
  for (const char *s : strings) {
    // -1 counts as no precision and prints the whole string, 0 prints nothing of it, 4 cuts
    // "lib/zorbin" to "lib/", and 100 is longer than every string here, so the terminator ends the
    // text.
    for (int precision : {-1, 0, 1, 4, 100})
      expect_same_full("Invalid 'nodes' range: %.*s\n", precision, s);
    expect_same_full("%s", s);
    expect_same_full("%s:%d: %s: Assertion `%s' failed.\n", "pkg/bootstrap/server/src/startup", 71,
                     "void startup(const char*)", s);
    expect_same_full("DT[%s]: ", s);
  }
}

TEST(Format, EdgeCasesOfFlagsAndPrecisionMatchCLibrary) {
  expect_same_full("[%.0d|%.0i|%.0u|%.0x|%.0o|%5.0d|%-3.0d|]", 0, 0, 0u, 0u, 0u, 0, 0);
  // The # flag adds no 0x to a zero, and for octal it only ensures a leading 0: %#.0o of 0 prints
  // "0", and %#.3o of 8 prints "010", where the precision has already supplied that 0.
  expect_same_full("[%#x|%#X|%#o|%#.0x|%#.0o|%#5o|%#.3o|%#o]", 0u, 0u, 0u, 0u, 0u, 8u, 8u, 0777u);
  expect_same_full("[%#x|%#X|%#010x|%-#10x|%#.6x]", 255u, 255u, 255u, 255u, 255u);
  expect_same_full("[%+ d|% +d|% d|%+d|%+.0d|% .0d|%+5d|% 05d]", 5, 5, 5, -5, 0, 0, 3, -3);
  // Both - and an integer precision switch the 0 flag off: %08.3d of 42 is five blanks and "042".
  expect_same_full("[%-08d|%08.3d|%-+8d|%0-8x|%08u]", -42, 42, 42, 42u, 42u);
  // A negative star width means left-justified and a negative star precision means none. The last
  // three arguments, -5, 3 and 2, print "002" followed by two blanks.
  expect_same_full("[%*d|%-*d|%*d|%.*d|%.*d|%*.*d]", 6, 1, 6, 1, -6, 1, 4, 1, -4, 1, -5, 3, 2);
  // Variadic arguments arrive as int, so the formatter has to narrow them: 0x1ff prints as -1 with
  // %hhd and 255 with %hhu, 0x18000 as -32768 with %hd.
  expect_same_full("[%hhd|%hhu|%hd|%hu|%hhx]", 0x1ff, 0x1ff, 0x18000, 0x18000, -1);
  // The minimum of a signed type has no positive counterpart in that type, so negating it there to
  // get the digits would overflow.
  expect_same_full("[%ld|%lld|%jd|%zd|%td]", LONG_MIN, LLONG_MIN, INTMAX_MIN,
                   static_cast<ssize_t>(-1), PTRDIFF_MIN);
  expect_same_full("[%lu|%llu|%ju|%zu|%tu|%lo|%llX]", ULONG_MAX, ULLONG_MAX, UINTMAX_MAX, SIZE_MAX,
                   PTRDIFF_MAX, ULONG_MAX, ULLONG_MAX);
  void *p = reinterpret_cast<void *>(0x1234abcdul);
  void *null = nullptr;
  expect_same_full("[%p|%20p|%-20p|%020p|%.12p|%+p|% p]", p, p, p, p, p, p, p);
  expect_same_full("[%p|%10p|%-10p|%010p|%.2p|%.10p]", null, null, null, null, null, null);
  expect_same_full("[%c|%5c|%-5c|%05c]", 'a', 'b', 'c', 'd');
  expect_same_full("[%5s|%-5s|%05s|%.2s|%7.3s|%-7.3s]", "abc", "abc", "abc", "abc", "abcdef",
                   "abcdef");
  expect_same_full("[%%|%5%|%-5%]", 0);
}

TEST(Format, BadInputIsHandled) {
  // Read through a volatile, so that an optimizing build does not refuse a
  // visible null argument for %s.
  const char *volatile null_source = nullptr;
  const char *null = null_source;
  // A null %s prints "(null)" when the precision leaves room for it, as in the
  // C library, and nothing otherwise.
  expect_same_full("[%s|%10s|%-10s|%.6s|%.5s|%.0s|%3.2s]", null, null, null, null, null, null,
                   null);
  char buf[32];
  EXPECT_EQ(rt::snprintf(buf, sizeof buf, "<%s>", null), 8);
  EXPECT_STREQ(buf, "<(null)>");

  // Unknown conversions are printed as they stand and take no argument.
  expect_same_full("[%y|%5y|%-5y|%.3y|%d %y %d]", 1, 2, 3);
  // The C library gives up (-1) on a format that ends inside a conversion;
  // the runtime prints the rest as it stands.
  struct Ending {
    const char *fmt;
    const char *printed;
  } endings[] = {
      {"ab%", "ab%"}, {"ab%5", "ab%5"}, {"ab%-0.", "ab%-0."}, {"ab%l", "ab%l"}, {"ab%hh", "ab%hh"}};
  for (const auto &e : endings) {
    EXPECT_EQ(rt::snprintf(buf, sizeof buf, e.fmt, 0), static_cast<int>(strlen(e.printed)))
        << e.fmt;
    EXPECT_STREQ(buf, e.printed) << e.fmt;
  }
}

TEST(Format, SizeZeroWritesNothingAndCountsAll) {
  EXPECT_EQ(rt::snprintf(nullptr, 0, "%s=%08x", "value", 0x1234u), 14);
  char buf[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(rt::snprintf(buf, 0, "%d", 12345), 5);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  // The full text "abc-  -17" has 9 characters: size 9 loses the last one to the terminator, size
  // 10 is the first that fits, and size 0 must write nothing.
  for (size_t size = 0; size <= 12; ++size)
    expect_same(size, "%s-%5d", "abc", -17);
}

// A sink collecting everything, for output longer than any fixed buffer.
struct String_sink : rt::Format_sink {
  std::string text;
  String_sink() : rt::Format_sink{&append} {}
  // vformat gets only the base pointer and reaches this through the function pointer stored in it;
  // the downcast holds because only a String_sink installs append.
  static void append(rt::Format_sink *self, char c) { static_cast<String_sink *>(self)->text += c; }
};

int sink_format(String_sink *sink, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = rt::vformat(sink, fmt, args);
  va_end(args);
  return n;
}

TEST(Format, VformatPassesEveryCharacterToTheSink) {
  String_sink sink;
  const char *fmt = "%-6000s|%5000d|%.3000x|%s";
  int n = sink_format(&sink, fmt, "left", -77, 0xabcu, "end");
  // The text comes to 6000 + 1 + 5000 + 1 + 3000 + 1 + 3 = 14006 characters, so 16000 leaves room
  // for the terminator. The resize below then cuts the string to the text.
  std::string want(16000, '\0');
  int want_n = ::snprintf(&want[0], want.size(), fmt, "left", -77, 0xabcu, "end");
  want.resize(want_n);
  EXPECT_EQ(n, want_n);
  EXPECT_EQ(sink.text.size(), want.size());
  EXPECT_TRUE(sink.text == want);
}

// Random conversion specifications, values and buffer sizes.
class Random_formats {
public:
  explicit Random_formats(uint64_t seed) : rng_(seed) {}

  // Adds flags, width, precision, length and conversion in the order the format syntax demands,
  // then draws an argument. Each call checks two buffer sizes, so cases_ grows by 2.
  void run_one() {
    std::string fmt = pick<const char *>({"", "a", "x=", "[", "  "});
    const char conversion = "diuxXopsc%"[below(10)];
    fmt += '%';
    const bool numeric = strchr("diuxXo", conversion) != nullptr;
    for (unsigned i = below(4); i > 0; --i)
      fmt += "-+ #0"[below(5)];
    // '*' is left out for "%%", whose handling of arguments the C library
    // leaves unspecified.
    bool star_width = false, star_precision = false;
    switch (below(3)) {
    case 0: break;
    // A drawn 0 is read as the 0 flag, not as a width.
    case 1: fmt += std::to_string(below(30)); break;
    case 2:
      if (conversion != '%')
        star_width = true, fmt += '*';
      break;
    }
    switch (below(4)) {
    case 0: break;
    case 1: fmt += '.'; break;
    case 2: fmt += '.' + std::to_string(below(30)); break;
    case 3:
      if (conversion != '%')
        star_precision = true, fmt += ".*";
      break;
    }
    static const char *const lengths[] = {"", "hh", "h", "l", "ll", "z", "j", "t"};
    const char *length = numeric ? lengths[below(8)] : "";
    fmt += length;
    fmt += conversion;
    fmt += pick<const char *>({"", "b", "]", "\n"});

    // Widths run from -30 to 30 and precisions from -5 to 30, so the negative meanings of a star
    // come up too. Both values are drawn even when the format has no star; with_stars passes on
    // only those it needs.
    stars_ = {star_width, star_precision, static_cast<int>(below(61)) - 30,
              static_cast<int>(below(36)) - 5};
    fmt_ = fmt;
    switch (conversion) {
    case 'd':
    case 'i': return signed_value(length);
    case 'c': return with_stars(static_cast<int>(below(256)));
    case 's':
      return with_stars(pick<const char *>({nullptr, "", "q", "module", "a longer text of words"}));
    case 'p': return with_stars(reinterpret_cast<void *>(value()));
    case '%': return with_stars(0);
    default: return unsigned_value(length);
    }
  }

  unsigned long cases() const { return cases_; }

private:
  struct Stars {
    bool width, precision;
    int width_value, precision_value;
  };

  // Interesting values: zero, extremes and random bit patterns of any size.
  uint64_t value() {
    // Four draws in six give a fixed value; the other two shift random bits right by 0 to 63, so
    // short and long numbers both turn up.
    switch (below(6)) {
    case 0: return 0;
    case 1: return 1;
    case 2: return ~0ull;
    case 3: return 1ull << 63;
    default: return rng_() >> below(64);
    }
  }

  // clang-format off
  void signed_value(const std::string &length) {
    const uint64_t v = value();
    if (length == "l") return with_stars(static_cast<long>(v));
    if (length == "ll") return with_stars(static_cast<long long>(v));
    if (length == "z") return with_stars(static_cast<ssize_t>(v));
    if (length == "j") return with_stars(static_cast<intmax_t>(v));
    if (length == "t") return with_stars(static_cast<ptrdiff_t>(v));
    // No length, h and hh all end here: char and short are promoted to int in a variadic call, and
    // passing an unreduced int tests the narrowing.
    return with_stars(static_cast<int>(v));
  }

  void unsigned_value(const std::string &length) {
    const uint64_t v = value();
    if (length == "l") return with_stars(static_cast<unsigned long>(v));
    if (length == "ll") return with_stars(static_cast<unsigned long long>(v));
    if (length == "z") return with_stars(static_cast<size_t>(v));
    if (length == "j") return with_stars(static_cast<uintmax_t>(v));
    if (length == "t") return with_stars(static_cast<ptrdiff_t>(v));
    return with_stars(static_cast<unsigned>(v));
  }
  // clang-format on

  template <typename V> void with_stars(V v) {
    // Once with room for everything, once truncated (or with size 0).
    const size_t sizes[] = {buffer_size, below(buffer_size) < 64 ? 0 : below(80)};
    const char *f = fmt_.c_str();
    // One draw in eight (64 of 512) makes the second size 0; otherwise it is 0 to 79. The star
    // arguments go before the value, width first, because the format consumes them in that order.
    for (size_t size : sizes) {
      ++cases_;
      if (stars_.width && stars_.precision)
        expect_same(size, f, stars_.width_value, stars_.precision_value, v);
      else if (stars_.width)
        expect_same(size, f, stars_.width_value, v);
      else if (stars_.precision)
        expect_same(size, f, stars_.precision_value, v);
      else
        expect_same(size, f, v);
    }
  }

  size_t below(size_t n) { return rng_() % n; }
  template <typename T> T pick(std::initializer_list<T> options) {
    return options.begin()[below(options.size())];
  }

  std::mt19937_64 rng_;
  std::string fmt_;
  Stars stars_{};
  unsigned long cases_ = 0;
};

TEST(Format, RandomFormatsMatchCLibrary) {
  Random_formats formats(0x5eed'f0f0'1234ull);
  for (int i = 0; i < 100000 && !::testing::Test::HasFailure(); ++i)
    formats.run_one();
  RecordProperty("cases", static_cast<int>(formats.cases()));
}

}  // namespace
