#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <type_traits>

namespace quorvel
{
/** A small plain record handed from one writing thread to any number of readers as a whole: a
    reader never sees half of one publication and half of another. The writer never waits and
    never allocates (the audio thread publishes); a reader that meets a publication under way
    reads again.

    The record lives in atomic words behind a sequence number that is odd while a publication is
    under way (a sequence lock), so every access is an atomic one. */
template <typename Record>
class PublishedRecord
{
    static_assert (std::is_trivially_copyable_v<Record>);

public:
    PublishedRecord() noexcept { publish (Record {}); }

    /** One thread only. */
    void publish (const Record& record) noexcept
    {
        std::array<std::uint64_t, numWords> words {};
        std::memcpy (words.data(), &record, sizeof (Record));

        const auto s = sequence.load (std::memory_order_relaxed);
        sequence.store (s + 1); // odd: under way
        for (std::size_t i = 0; i < numWords; ++i)
            data[i].store (words[i]);
        sequence.store (s + 2);
    }

    /** Any thread. */
    Record read() const noexcept
    {
        std::array<std::uint64_t, numWords> words {};
        for (int attempt = 0;; ++attempt)
        {
            const auto before = sequence.load();
            if ((before & 1u) == 0)
            {
                for (std::size_t i = 0; i < numWords; ++i)
                    words[i] = data[i].load();
                if (sequence.load() == before)
                    break;
            }
            if (attempt >= 16)
                std::this_thread::yield(); // the writer was interrupted half way
        }

        Record record;
        std::memcpy (&record, words.data(), sizeof (Record));
        return record;
    }

private:
    static constexpr std::size_t numWords = (sizeof (Record) + sizeof (std::uint64_t) - 1) / sizeof (std::uint64_t);

    std::atomic<std::uint32_t> sequence { 0 };
    std::array<std::atomic<std::uint64_t>, numWords> data {};
};
} // namespace quorvel
