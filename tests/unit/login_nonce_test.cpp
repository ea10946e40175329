/*
 * Unit tests for desktop login nonces. Nonces of 32 hex digits are generated from a random source,
 * remembered with their issue time and accepted once within 600 seconds. begin_login ties this to
 * building and opening the login URL. FakeClock moves time by hand so expiry is exact, and the
 * SipHash tests pin the hash used when the random source fails. The last test shows that a failure
 * while the list is held marks it poisoned and ends every later use.
 */
#include "login_nonce/login_nonce.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "login_nonce/siphash.h"

namespace wendro::login_nonce {
namespace {

using namespace std::chrono_literals;

// A monotonic clock the test moves by hand.
struct FakeClock {
  // Starts well after the clock's epoch and moves only when a test adds to t.
  Clock::time_point t{std::chrono::hours(1000)};
  // The returned callback reads t through this, so it sees later moves but must not outlive the
  // FakeClock.
  Now now() {
    return [this] { return t; };
  }
};

bool is_nonce_text(const std::string& s) {
  return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Age is cut to whole seconds before the 600-second limit is applied. 599.999999999 s counts as
// 599 and passes, while 600.1 s counts as 600 and fails.
TEST(LoginNonce, AgeIsCountedInWholeSeconds) {
  const std::pair<Clock::duration, bool> cases[] = {
      {0s, true},    {599s, true},      {599900ms, true}, {std::chrono::nanoseconds(599'999'999'999), true},
      {600s, false}, {600100ms, false}, {3600s, false},
  };
  for (const auto& [age, accepted] : cases) {
    LoginNonces list;
    FakeClock clock;
    remember_nonce(list, "00112233445566778899aabbccddeeff", clock.now());
    clock.t += age;
    EXPECT_EQ(consume_nonce(list, "00112233445566778899aabbccddeeff", clock.now()), accepted)
        << std::chrono::duration_cast<std::chrono::milliseconds>(age).count() << " ms";
  }
}

// Matching is exact and case-sensitive, so prefixes and extensions fail. Consuming removes the
// entry, so a second try fails, and the order of consumption does not matter. Remembering the same
// text again makes it valid once more.
TEST(LoginNonce, EachNonceIsConsumedOnceExactlyAsIssued) {
  LoginNonces list;
  FakeClock clock;
  const std::string a = "0123456789abcdef0123456789abcdef";
  const std::string b = "fedcba9876543210fedcba9876543210";
  remember_nonce(list, a, clock.now());
  remember_nonce(list, b, clock.now());

  EXPECT_FALSE(consume_nonce(list, "", clock.now()));
  EXPECT_FALSE(consume_nonce(list, "0123456789ABCDEF0123456789ABCDEF", clock.now()));
  EXPECT_FALSE(consume_nonce(list, a.substr(0, 31), clock.now()));
  EXPECT_FALSE(consume_nonce(list, a + "0", clock.now()));
  // The newer one first, then the older: both are still valid.
  EXPECT_TRUE(consume_nonce(list, b, clock.now()));
  EXPECT_TRUE(consume_nonce(list, a, clock.now()));
  EXPECT_FALSE(consume_nonce(list, a, clock.now()));
  EXPECT_FALSE(consume_nonce(list, b, clock.now()));
  EXPECT_TRUE(list.entries.empty());

  remember_nonce(list, a, clock.now());
  remember_nonce(list, b, clock.now());
  EXPECT_TRUE(consume_nonce(list, a, clock.now()));
  EXPECT_TRUE(consume_nonce(list, b, clock.now()));
}

// At t0+600.5 s, a is 600.5 s old and c, issued at 200 ms, is 600.3 s old. Both count as 600 whole
// seconds and are removed, while b and d stay in their original order.
TEST(LoginNonce, PruningKeepsTheYoungInOrder) {
  FakeClock clock;
  const auto t0 = clock.t;
  std::vector<LoginNonce> entries = {{"a", t0}, {"b", t0 + 100s}, {"c", t0 + 200ms}, {"d", t0 + 300s}};
  prune_nonces(entries, t0 + 600s + 500ms);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].nonce, "b");
  EXPECT_EQ(entries[1].nonce, "d");

  // Remembering prunes too: an expired entry leaves even when nobody consumes.
  LoginNonces list;
  remember_nonce(list, "old", clock.now());
  // After 700 s the old entry has expired, so remember_nonce drops it before adding the new one.
  clock.t += 700s;
  remember_nonce(list, "new", clock.now());
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].nonce, "new");
}

TEST(LoginNonce, GeneratedNoncesAreLowerHexOfSixteenBytes) {
  // Fills byte i with i*0x11, which gives the hex digits 00 to ff in pairs.
  auto counting = [](std::span<std::uint8_t> out) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 0x11);
    return true;
  };
  EXPECT_EQ(generate_nonce(counting), "00112233445566778899aabbccddeeff");
  EXPECT_EQ(nonce_hex(std::vector<std::uint8_t>{0x0f, 0xa0, 0xff}), "0fa0ff");

  const std::string random1 = generate_nonce();
  const std::string random2 = generate_nonce();
  EXPECT_TRUE(is_nonce_text(random1)) << random1;
  EXPECT_NE(random1, random2);

  // A failing source falls back to hashes, silently, still in the nonce form.
  auto failing = [](std::span<std::uint8_t>) { return false; };
  // The fallback is checked only for its form and for not being all zeros.
  const std::string fallback = generate_nonce(failing);
  EXPECT_TRUE(is_nonce_text(fallback)) << fallback;
  EXPECT_NE(fallback, "00000000000000000000000000000000");
}

TEST(SipHash, ReferenceVectors) {
  SipKey counting{};
  for (int i = 0; i < 16; ++i) counting[i] = static_cast<std::uint8_t>(i);
  auto message = [](std::size_t n) {
    std::vector<std::uint8_t> m(n);
    for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(i);
    return m;
  };
  // The published SipHash-2-4 vectors: key 00..0f, message 00..n-1.
  EXPECT_EQ(siphash24(counting, message(0)), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(siphash24(counting, message(1)), 0x74f839c593dc67fdULL);
  EXPECT_EQ(siphash24(counting, message(15)), 0xa129ca6149be45e5ULL);
  // SipHash-1-3 under the zero key, as an independent implementation (CPython's bytes hash with
  // hash randomisation off) gives it; the lengths cross the 8-byte block boundary.
  const SipKey zero{};
  const std::pair<std::size_t, std::uint64_t> vectors13[] = {
      {1, 0x68a914128e01e473ULL},  {7, 0x2f098ab0c751325aULL},  {8, 0xead411e67ebe2eeaULL},
      {15, 0xf30eb725bb91c9eaULL}, {16, 0x8972188433a5c5b7ULL}, {63, 0x385d3e39e5f37359ULL},
  };
  for (const auto& [n, expected] : vectors13) EXPECT_EQ(siphash13(zero, message(n)), expected) << n;
}

TEST(LoginNonce, LoginUrlDropsEveryTrailingSlash) {
  // Every trailing slash of the origin, one or three here, is removed before /desktop-login?nonce=
  // and the nonce are appended.
  EXPECT_EQ(desktop_login_url("https://wendro.test", "ab"), "https://wendro.test/desktop-login?nonce=ab");
  EXPECT_EQ(desktop_login_url("https://wendro.test/", "ab"), "https://wendro.test/desktop-login?nonce=ab");
  EXPECT_EQ(desktop_login_url("https://wendro.test///", "ab"), "https://wendro.test/desktop-login?nonce=ab");
}

// begin_login remembers the nonce and releases the lock before it reads the origin. It then opens
// the URL built from the origin and the nonce, and returns the nonce.
TEST(LoginNonce, BeginLoginRemembersBeforeOpeningAndAnswersTheNonce) {
  LoginNonces list;
  FakeClock clock;
  std::vector<std::string> opened;
  auto origin = [&] {
    // The nonce is in the list, and its lock free, by the time the origin is read.
    EXPECT_TRUE(list.mutex.try_lock());
    list.mutex.unlock();
    EXPECT_EQ(list.entries.size(), 1u);
    return std::string("https://beta.wendro.test/");
  };
  auto open_ok = [&](const std::string& url) -> Result<void> {
    opened.push_back(url);
    return {};
  };
  auto nonce = begin_login(list, origin, open_ok, system_random, clock.now());
  ASSERT_TRUE(nonce);
  EXPECT_TRUE(is_nonce_text(*nonce));
  EXPECT_EQ(opened, std::vector<std::string>{"https://beta.wendro.test/desktop-login?nonce=" + *nonce});

  // The opener fails: its text is the answer, and the nonce stays valid.
  LoginNonces list2;
  auto open_fails = [](const std::string&) -> Result<void> { return fail("no browser"); };
  auto refused = begin_login(
      list2, [] { return std::string("https://wendro.test"); }, open_fails, system_random, clock.now());
  // When the opener fails, its message is returned unchanged, but the nonce stays remembered and
  // can still be consumed.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "no browser");
  ASSERT_EQ(list2.entries.size(), 1u);
  EXPECT_TRUE(consume_nonce(list2, list2.entries[0].nonce, clock.now()));
}

// The clock throws while consume_nonce holds the list. The exception reaches the caller and
// poisoned is set, after which both consume_nonce and remember_nonce end the process with a
// message containing nonce store poisoned.
TEST(LoginNonceDeathTest, AHolderThatFailedPoisonsTheList) {
  LoginNonces list;
  FakeClock clock;
  remember_nonce(list, "0123456789abcdef0123456789abcdef", clock.now());
  auto failing_clock = []() -> Clock::time_point { throw std::runtime_error("clock failed"); };
  EXPECT_THROW(consume_nonce(list, "x", failing_clock), std::runtime_error);
  EXPECT_TRUE(list.poisoned);
  EXPECT_DEATH(consume_nonce(list, "0123456789abcdef0123456789abcdef", clock.now()), "nonce store poisoned");
  EXPECT_DEATH(remember_nonce(list, "y", clock.now()), "nonce store poisoned");
}

}  // namespace
}  // namespace wendro::login_nonce
