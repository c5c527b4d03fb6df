// The hand-off of a whole record from the audio thread to the window's and the message thread's
// readers: a reader never sees parts of two publications, and never an older one after a newer.
// Run under ThreadSanitizer too, where every access is checked.

#include "dsp/PublishedRecord.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

using namespace quorvel;

namespace
{
// Several words, each a function of one count: any mixture of two publications breaks the rule.
struct Numbered
{
    std::uint64_t count = 0;
    double half = 0.0;
    std::uint64_t twice = 0;
    float negative = 0.0f;
    std::uint32_t low = 0;
    std::array<std::uint64_t, 3> more {};

    static Numbered of (std::uint64_t n) noexcept
    {
        return { n, 0.5 * (double) n, 2 * n, -(float) (n % 1000), (std::uint32_t) n, { n + 1, n + 2, n + 3 } };
    }
    bool whole() const noexcept
    {
        const auto expected = of (count);
        return half == expected.half && twice == expected.twice && negative == expected.negative && low == expected.low && more == expected.more;
    }
};
} // namespace

TEST (PublishedRecord, ReadersNeverSeeATornOrOlderRecordWhileTheWriterPublishes)
{
    PublishedRecord<Numbered> record;
    record.publish (Numbered::of (0));
    constexpr std::uint64_t publications = 200000;
    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 }, backwards { 0 };
    std::atomic<std::uint64_t> reads { 0 };

    const auto reader = [&]
    {
        std::uint64_t last = 0;
        while (! done.load())
        {
            const auto r = record.read();
            if (! r.whole())
                ++torn;
            if (r.count < last)
                ++backwards;
            last = r.count;
            ++reads;
        }
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i)
        readers.emplace_back (reader);

    std::thread writer (
        [&]
        {
            for (std::uint64_t n = 1; n <= publications; ++n)
                record.publish (Numbered::of (n));
            done = true;
        });
    writer.join();
    for (auto& r : readers)
        r.join();

    EXPECT_EQ (torn.load(), 0);
    EXPECT_EQ (backwards.load(), 0);
    EXPECT_GT (reads.load(), 0u);
    EXPECT_EQ (record.read().count, publications);
}
