#include "bench/FindOrder.h"

#include "bench/ItemOutput.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <string>

namespace velmora {

namespace {

// Lines formatted before they are written: the buffers hold this many at
// most, over all threads, and are filled again for the next ones.
constexpr std::size_t kRun = 1 << 16;

// The results looked up this many lines ahead, a step of the lookup a time.
constexpr std::size_t kAhead = 4;

// A line's bytes besides its path: two tabs and a type, two numbers, a line feed.
constexpr std::size_t kLineMost = 3 + 20 + 1 + 20 + 1;

// One thread's lines of a run, on cache lines of its own: the threads move
// their ends with every line.
class alignas(64) LineBuffer {
public:
    // Room for `more` bytes.
    char* Room(std::size_t more) {
        if (m_size + more > m_capacity) {
            m_capacity = std::max(2 * m_capacity, m_size + more);
            auto grown = std::make_unique_for_overwrite<char[]>(m_capacity);
            if (m_size > 0)
                std::memcpy(grown.get(), m_bytes.get(), m_size);
            m_bytes = std::move(grown);
        }
        return m_bytes.get() + m_size;
    }
    void Grew(char* to) { m_size = static_cast<std::size_t>(to - m_bytes.get()); }
    iovec Taken() {
        const iovec whole { m_bytes.get(), m_size };
        m_size = 0;
        return whole;
    }

private:
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

char* Put(char* at, std::string_view text) {
    // An empty one may have no bytes to point at.
    if (!text.empty())
        std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

char* PutEscaped(char* at, std::string_view text) {
    std::string escaped;
    AppendEscaped(escaped, text);
    return Put(at, escaped);
}

bool NeedsEscape(std::string_view text) {
    bool any = false;
    for (const char c : text)
        any |= (c == '\\') | (c == '\t') | (c == '\n');
    return any;
}

} // namespace

int FoundOrder::WriteLines(const Write& write, unsigned threads) const {
    const std::size_t n = m_order.size();
    const std::size_t parts = PartsFor(n, threads);
    const std::size_t runs = (n + kRun - 1) / kRun;
    std::vector<LineBuffer> buffers(parts);
    std::vector<iovec> pieces(parts);
    int error = 0;
    // Once every thread has formatted its share of a run: the run goes out in order.
    const auto written = [&]() noexcept {
        for (std::size_t part = 0; part < parts; ++part)
            pieces[part] = buffers[part].Taken();
        if (error == 0)
            error = write(pieces);
    };
    Meeting runDone(parts, written);
    const auto& blocks = m_blocks;
    const auto& blockOf = m_numbered.blockOf;
    const auto& first = m_numbered.first;
    InParallel(parts, threads, [&](std::size_t part) {
        LineBuffer& out = buffers[part];
        for (std::size_t run = 0; run < runs; ++run) {
            const std::size_t runFrom = run * kRun;
            const auto [from, to] = Range(std::min(kRun, n - runFrom), parts, part);
            for (std::size_t i = runFrom + from; i < runFrom + to; ++i) {
                // The results lie all over: what the lines ahead need is asked for early.
                if (i + 3 * kAhead < runFrom + to)
                    __builtin_prefetch(&blockOf[m_order[i + 3 * kAhead]]);
                if (i + 2 * kAhead < runFrom + to)
                    __builtin_prefetch(&blocks[blockOf[m_order[i + 2 * kAhead]]]);
                if (i + kAhead < runFrom + to) {
                    const std::uint32_t ahead = m_order[i + kAhead];
                    const FoundBlock& block = blocks[blockOf[ahead]];
                    __builtin_prefetch(block.entries.data() + (ahead - first[blockOf[ahead]]));
                    __builtin_prefetch(block.text.data());
                }
                const std::uint32_t result = m_order[i];
                const std::uint32_t b = blockOf[result];
                const FoundBlock& block = blocks[b];
                const FoundBlock::Entry& entry = block.entries[result - first[b]];
                const std::string_view name = block.Name(entry);
                char* at = out.Room(2 * (block.prefixLength + name.size()) + kLineMost);
                at = m_numbered.plainPrefix[b] ? Put(at, block.Prefix()) : PutEscaped(at, block.Prefix());
                at = NeedsEscape(name) ? PutEscaped(at, name) : Put(at, name);
                at = Put(at, entry.directory ? "\td\t" : "\tf\t");
                at = std::to_chars(at, at + 20, entry.size).ptr;
                *at++ = '\t';
                if (entry.mtime != kNoTime)
                    at = std::to_chars(at, at + 20, entry.mtime).ptr;
                *at++ = '\n';
                out.Grew(at);
            }
            runDone.ArriveAndWait();
        }
    });
    return error;
}

} // namespace velmora
