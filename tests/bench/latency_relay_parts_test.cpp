// The latency relay's parts without sockets: the delay line's times and window, the reading of reply
// lines and the rewrite of passive replies however the reads cut them, and the command line.
#include "bench/latency_relay_delay_line.h"
#include "bench/latency_relay_options.h"
#include "bench/latency_relay_passive_reply.h"
#include "bench/latency_relay_reply_rewriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lumo::relay {
namespace {

using std::chrono::milliseconds;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr milliseconds kDelay(20);

// Counts from the clock's epoch; the tests pass every time in, so the real clock plays no part.
TimePoint At(int ms) {
    return TimePoint{} + milliseconds(ms);
}

std::string Text(std::span<const char> bytes) {
    return {bytes.data(), bytes.size()};
}

// Delivers everything due at `now`, as a socket that takes all would.
std::string DeliverDue(DelayLine& line, TimePoint now) {
    std::string out;
    // One span need not hold everything due, as bytes may lie in several pieces, so it asks again
    // until nothing is left. Delivered() must come between the calls, or the same span would be
    // offered for ever.
    for (std::span<const char> due = line.DueSpan(now); !due.empty(); due = line.DueSpan(now)) {
        out += Text(due);
        line.Delivered(due.size(), now);
    }
    return out;
}

TEST(DelayLineTest, EachReadIsDueOneDelayAfterItWasTakenInAndComesOutInOrder) {
    DelayLine line({kDelay, 1024});
    line.Append("first ", At(0));
    line.Append("second ", At(5));
    line.Append("third", At(6));
    // The three reads fall due at 20, 25 and 26 ms, so at 19 ms nothing may come out yet.
    EXPECT_EQ(DeliverDue(line, At(19)), "");
    EXPECT_EQ(line.NextDue(), At(20));
    EXPECT_EQ(DeliverDue(line, At(20)), "first ");
    EXPECT_EQ(DeliverDue(line, At(24)), "");
    // Both remaining reads are due by 26 ms and come out in the order they went in.
    EXPECT_EQ(DeliverDue(line, At(26)), "second third");
    EXPECT_FALSE(line.HoldsUndelivered());
    EXPECT_EQ(line.NextDue(), std::nullopt);
}

TEST(DelayLineTest, RoomComesBackOneDelayAfterDeliveryAsTheAcknowledgementWould) {
    DelayLine line({kDelay, 100});
    line.Append(std::string(60, 'a'), At(0));
    // 60 of the 100 bytes of the window are taken, which leaves 40.
    EXPECT_EQ(line.Room(), 40u);
    // The receiver takes the bytes late, at 30 ms: the sender hears of it at 50 ms, not before.
    EXPECT_EQ(DeliverDue(line, At(30)).size(), 60u);
    line.ReleaseAcknowledged(At(49));
    EXPECT_EQ(line.Room(), 40u);
    EXPECT_EQ(line.NextRelease(), At(50));
    line.ReleaseAcknowledged(At(50));
    EXPECT_EQ(line.Room(), 100u);
    EXPECT_EQ(line.NextRelease(), std::nullopt);
}

TEST(DelayLineTest, APartlyDeliveredReadKeepsItsRoomUntilAllOfItIsAcknowledged) {
    DelayLine line({kDelay, 100});
    line.Append(std::string(100, 'a'), At(0));
    EXPECT_EQ(line.Room(), 0u);
    // Only 30 of the 100 bytes are delivered. Even at 100 ms none of their room is back, because
    // the read they belong to is not finished.
    line.Delivered(30, At(20));
    line.ReleaseAcknowledged(At(100));
    EXPECT_EQ(line.Room(), 0u);
    line.Delivered(70, At(25));
    // The rest was delivered at 25 ms, so the whole read is released at 25 + 20 = 45 ms, and 44 ms
    // is still too early.
    line.ReleaseAcknowledged(At(44));
    EXPECT_EQ(line.Room(), 0u);
    line.ReleaseAcknowledged(At(45));
    EXPECT_EQ(line.Room(), 100u);
}

TEST(DelayLineTest, BytesAcrossTheEndOfTheRingComeOutWhole) {
    // A ring of 7 bytes written in pieces of 5: every piece after the first wraps somewhere else.
    DelayLine line({kDelay, 7});
    std::string in;
    std::string out;
    for (int i = 0; i < 40; ++i) {
        const std::string piece =
            std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i % 10) + "xyz";
        in += piece;
        // The piece before was delivered at 100 * (i - 1) + 20 and is acknowledged 20 ms after
        // that, well before this time, so the ring is empty again.
        line.ReleaseAcknowledged(At(100 * i));
        ASSERT_GE(line.Room(), piece.size());
        std::size_t copied = 0;
        while (copied < piece.size()) {
            // The free span may stop at the end of the ring, short of the whole piece; the next
            // turn puts the rest where the ring goes on.
            const std::span<char> free = line.FreeSpan();
            const std::size_t count = std::min(free.size(), piece.size() - copied);
            std::copy_n(piece.data() + copied, count, free.data());
            line.Commit(count, At(100 * i));
            copied += count;
        }
        out += DeliverDue(line, At(100 * i + 20));
    }
    EXPECT_EQ(out, in);
}

TEST(DelayLineTest, ReadsTooCloseTogetherShareAChunkStampedWithTheLaterTime) {
    DelayLine line({kDelay, 1024});
    line.Append("a", At(0));
    // 30 microseconds after the first read, too close for a chunk of its own.
    line.Append("b", At(0) + std::chrono::microseconds(30));
    // Nothing is due before the later read's time has passed, and then both together.
    EXPECT_EQ(DeliverDue(line, At(20)), "");
    EXPECT_EQ(DeliverDue(line, At(20) + std::chrono::microseconds(30)), "ab");
}

TEST(DelayLineTest, EveryChunkSlotTakenLeavesNoRoom) {
    DelayLine line({kDelay, 1 << 20});
    // The appends are a millisecond apart, so each takes its own slot. The slots run out while the
    // window of 1 MiB is still nearly empty, and the room must read 0 all the same.
    for (std::size_t i = 0; i < DelayLine::kChunkSlots; ++i)
        line.Append("x", At(static_cast<int>(i)));
    EXPECT_EQ(line.Room(), 0u);
    DeliverDue(line, At(100000));
    // Everything was delivered at 100000 ms, so all slots and all room are back one delay later.
    line.ReleaseAcknowledged(At(100020));
    EXPECT_EQ(line.Room(), std::size_t{1} << 20);
}

// Opens relay ports 50000, 50001, ... and keeps the server ports asked for.
class RecordingOpener final : public PassivePortOpener {
public:
    std::optional<std::uint16_t> OpenPassive(std::uint16_t serverPort) override {
        serverPorts.push_back(serverPort);
        // The port was pushed first, so the first call gives 50000 + 1 - 1 = 50000 and the second
        // 50001.
        return static_cast<std::uint16_t>(50000 + serverPorts.size() - 1);
    }
    std::vector<std::uint16_t> serverPorts;
};

class StringSink final : public ByteSink {
public:
    void Put(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

constexpr std::array<std::uint8_t, 4> kRelayAddress = {127, 0, 0, 9};

// A row is the server's text, the text the client should see and the ports the rewriter should ask
// for, in order. Relay port 50000 is written 195,80 because 195 * 256 + 80 = 50000.
struct Rewrite {
    std::string in;
    std::string out;                     // with relay port 50000 (195,80), 50001 (195,81)
    std::vector<std::uint16_t> askedFor; // server ports
};

// Feeds the text in pieces that end at the given offsets, then the remainder. The cuts must rise
// and lie within the text, since each piece runs from the last cut to the next.
std::string Rewritten(const std::string& in, RecordingOpener& opener, const std::vector<std::size_t>& cuts) {
    ReplyRewriter rewriter(kRelayAddress, opener);
    StringSink sink;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        rewriter.Take(std::string_view(in).substr(from, cut - from), sink);
        from = cut;
    }
    rewriter.Take(std::string_view(in).substr(from), sink);
    // Brings out a line still held because its end never came, as in the last row of the table
    // below.
    rewriter.Flush(sink);
    return sink.text;
}

TEST(ReplyRewriterTest, PassiveRepliesNameTheRelaysPortHoweverTheReadsCutThem) {
    // In the 227 rows the server port is the fifth number times 256 plus the sixth: 4,1 stands for
    // 4 * 256 + 1 = 1025.
    const std::vector<Rewrite> cases = {
        {"227 Entering Passive Mode (10,0,0,5,4,1).\r\n",
         "227 Entering Passive Mode (127,0,0,9,195,80).\r\n",
         {1025}},
        {"227 =10,0,0,5,4,1\r\n", "227 =127,0,0,9,195,80\r\n", {1025}},
        {"229 Entering Extended Passive Mode (|||1025|)\r\n",
         "229 Entering Extended Passive Mode (|||50000|)\r\n",
         {1025}},
        {"229 Extended (!!!7!)\r\n", "229 Extended (!!!50000!)\r\n", {7}},
        // The field on the first, a middle or the last line of a reply of several lines.
        {"227-Entering Passive Mode (10,0,0,5,4,1)\r\n227 Done\r\n",
         "227-Entering Passive Mode (127,0,0,9,195,80)\r\n227 Done\r\n",
         {1025}},
        {"227-Passive\r\n 10,0,0,5,4,2\r\n227 OK\r\n",
         "227-Passive\r\n 127,0,0,9,195,80\r\n227 OK\r\n",
         {1026}},
        {"229-Extended passive\r\n 227 (1,2,3,4,5,6) is no reply of its own here\r\n229 (|||2121|)\r\n",
         "229-Extended passive\r\n 227 (1,2,3,4,5,6) is no reply of its own here\r\n229 (|||50000|)\r\n",
         {2121}},
        // Two passive replies in one read, each to a port of its own; lines end in LF alone too.
        {"227 (10,0,0,5,4,1)\n229 (|||3000|)\n", "227 (127,0,0,9,195,80)\n229 (|||50001|)\n", {1025, 3000}},
        // Other replies, and a "227" line inside one, pass untouched.
        {"211-Features:\r\n227 (10,0,0,5,4,1)\r\n211 End\r\n",
         "211-Features:\r\n227 (10,0,0,5,4,1)\r\n211 End\r\n",
         {}},
        {"213 1,2,3,4,5,6\r\n200 (|||21|)\r\n", "213 1,2,3,4,5,6\r\n200 (|||21|)\r\n", {}},
        // Numbers that are no address: a seventh digit, a number above 255, a 229 without its delimiters.
        {"227 (10,0,0,5,4,1000)\r\n", "227 (10,0,0,5,4,1000)\r\n", {}},
        {"227 (10,0,0,256,4,1)\r\n", "227 (10,0,0,256,4,1)\r\n", {}},
        {"229 (||1025|)\r\n", "229 (||1025|)\r\n", {}},
        // After AUTH's 234 the stream is TLS: nothing is read as a reply any more.
        {"234 AUTH TLS OK.\r\n227 (10,0,0,5,4,1)\r\n", "234 AUTH TLS OK.\r\n227 (10,0,0,5,4,1)\r\n", {}},
        // A line the server has not ended yet comes out as it is when the stream ends.
        {"227 (10,0,0,5,4,1", "227 (10,0,0,5,4,1", {}},
    };
    for (const Rewrite& row : cases) {
        SCOPED_TRACE(row.in);
        // Each run gets a fresh opener, so its ports start at 50000 again and match the row.
        RecordingOpener whole;
        EXPECT_EQ(Rewritten(row.in, whole, {}), row.out);
        EXPECT_EQ(whole.serverPorts, row.askedFor);
        // Tries every place where a single read could end, even inside the code, the field or the
        // line ending.
        for (std::size_t cut = 1; cut < row.in.size(); ++cut) {
            RecordingOpener split;
            ASSERT_EQ(Rewritten(row.in, split, {cut}), row.out) << "cut at " << cut;
            EXPECT_EQ(split.serverPorts, row.askedFor);
        }
        // The hardest split: each read brings a single byte.
        std::vector<std::size_t> everyByte;
        for (std::size_t cut = 1; cut < row.in.size(); ++cut)
            everyByte.push_back(cut);
        RecordingOpener bytewise;
        EXPECT_EQ(Rewritten(row.in, bytewise, everyByte), row.out);
    }
}

TEST(ReplyRewriterTest, ALineTooLongToHoldPassesUnchangedAndTheNextLineIsReadAgain) {
    // Three times the longest line the rewriter holds, so it must let go of the line before its
    // end. The 227 two lines later shows that it finds its place again.
    const std::string longLine = "220-" + std::string(3 * ReplyRewriter::kLongestHeldLine, 'x') + "\r\n";
    const std::string in = longLine + "220 Ready\r\n227 (10,0,0,5,4,1)\r\n";
    RecordingOpener opener;
    EXPECT_EQ(Rewritten(in, opener, {100, 2100, 5000}), longLine + "220 Ready\r\n227 (127,0,0,9,195,80)\r\n");
    EXPECT_THAT(opener.serverPorts, ElementsAre(1025));
}

TEST(ReplyRewriterTest, ForAClientOverIpv6A227PassesUnchangedAndA229IsRewritten) {
    RecordingOpener opener;
    // Without an IPv4 address there is nothing to write into a 227, whereas a 229 carries only a
    // port.
    ReplyRewriter rewriter(std::nullopt, opener);
    StringSink sink;
    rewriter.Take("227 (10,0,0,5,4,1)\r\n229 (|||1025|)\r\n", sink);
    EXPECT_EQ(sink.text, "227 (10,0,0,5,4,1)\r\n229 (|||50000|)\r\n");
    EXPECT_THAT(opener.serverPorts, ElementsAre(1025));
}

TEST(ReplyRewriterTest, WithoutAPortOfTheRelaysTheReplyPassesUnchanged) {
    class RefusingOpener final : public PassivePortOpener {
    public:
        // Stands for a relay that cannot open a port.
        std::optional<std::uint16_t> OpenPassive(std::uint16_t) override { return std::nullopt; }
    } opener;
    ReplyRewriter rewriter(kRelayAddress, opener);
    StringSink sink;
    rewriter.Take("227 (10,0,0,5,4,1)\r\n", sink);
    EXPECT_EQ(sink.text, "227 (10,0,0,5,4,1)\r\n");
}

TEST(PassiveReplyTest, FieldsAreWrittenAsTheRepliesName) {
    PassiveFieldText text;
    // The writer returns a length, and the string is built from just that many characters of the
    // buffer. Port 65535 is 255 * 256 + 255, which makes this the longest field, 23 characters.
    EXPECT_EQ(std::string(text.data(), WritePasvField({255, 255, 255, 255}, 65535, text)),
              "255,255,255,255,255,255");
    EXPECT_EQ(std::string(text.data(), WritePasvField({127, 0, 0, 1}, 1025, text)), "127,0,0,1,4,1");
    EXPECT_EQ(std::string(text.data(), WriteEpsvField(65535, text)), "65535");
}

struct OptionsRow {
    std::vector<std::string> args;
    bool accepted;
};

TEST(RelayOptionsTest, TheCommandLineIsReadStrictly) {
    const ParsedOptions defaults = ParseRelayOptions({"127.0.0.1", "21"});
    ASSERT_TRUE(defaults.settings) << defaults.error;
    EXPECT_EQ(defaults.settings->link.delay, milliseconds(20));
    EXPECT_EQ(defaults.settings->link.windowBytes, 4u * 1024 * 1024);
    EXPECT_FALSE(defaults.settings->ftp);
    // Port 0 leaves the choice of the listening port to the system.
    EXPECT_EQ(AddressText(defaults.settings->listenAt), "127.0.0.1:0");
    EXPECT_EQ(AddressText(defaults.settings->target), "127.0.0.1:21");

    const ParsedOptions given = ParseRelayOptions({"--ftp", "--delay-ms", "5", "--window-bytes", "65536",
                                                   "--listen", "::1", "--port", "2121", "::1", "2100"});
    ASSERT_TRUE(given.settings) << given.error;
    EXPECT_EQ(given.settings->link.delay, milliseconds(5));
    EXPECT_EQ(given.settings->link.windowBytes, 65536u);
    EXPECT_TRUE(given.settings->ftp);
    // An IPv6 address is put in brackets, so its colons are not mistaken for the one before the
    // port.
    EXPECT_EQ(AddressText(given.settings->listenAt), "[::1]:2121");
    EXPECT_EQ(AddressText(given.settings->target), "[::1]:2100");

    // Besides the address rules, the rows cover a missing or extra argument, ports 0 and 65536
    // just outside the range, a number with a unit, an unknown option and an option without its
    // value.
    const std::vector<OptionsRow> rows = {
        {{"localhost", "21"}, true},
        {{"--ftp", "--raw", "127.0.0.1", "21"}, true},
        {{"127.0.0.1"}, false},
        {{"127.0.0.1", "21", "22"}, false},
        {{"ftp.example.org", "21"}, false}, // no name is looked up
        {{"127.0.0.1", "0"}, false},
        {{"127.0.0.1", "65536"}, false},
        {{"--listen", "192.0.2.1", "127.0.0.1", "21"}, false}, // never beyond this machine
        {{"--window-bytes", "1000", "127.0.0.1", "21"}, false},
        {{"--delay-ms", "-1", "127.0.0.1", "21"}, false},
        {{"--delay-ms", "20ms", "127.0.0.1", "21"}, false},
        {{"--bandwidth", "127.0.0.1", "21"}, false},
        {{"127.0.0.1", "21", "--port"}, false},
    };
    for (const OptionsRow& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.args));
        const ParsedOptions parsed = ParseRelayOptions(row.args);
        EXPECT_EQ(parsed.settings.has_value(), row.accepted) << parsed.error;
        // An error text must be there exactly when the settings are not.
        EXPECT_EQ(parsed.error.empty(), row.accepted);
    }
    EXPECT_TRUE(ParseRelayOptions({"--help"}).help);
}

} // namespace
} // namespace lumo::relay
