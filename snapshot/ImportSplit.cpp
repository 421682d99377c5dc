/*
 * Parses an export on several threads and hands its events, in the order of the bytes, to the
 * builder on the calling thread. One thread reads the source and cuts it into blocks at newlines,
 * up to three turn blocks into compact event buffers, and the caller replays those buffers through
 * one JSON grammar. The blocks form a ring and are passed on by a state changed under one mutex. A
 * tokenizer sees a block without what came before it, so it checks tokens alone and leaves nesting
 * and separators to the replay. Whatever is refused, unreadable or out of memory ends in the
 * outcome Unsure, while a stop by the builder is told apart as Stopped.
 */
#include "snapshot/ImportSplit.h"

#include "model/FileCount.h"
#include "platform/DirReader.h"
#include "snapshot/ImportFormat.h"
#include "snapshot/ImportStream.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace velmora {

namespace {

// What stood between a token and the one before it.
enum class Sep : std::uint8_t { None, Comma, Colon };

// A kind shares its byte with the separator, which takes the top two bits, so the values here must
// stay below 64. An Entry (10) after a comma (1) is written as 10 | 1 << 6 = 74.
enum class Ev : std::uint8_t {
    Null,
    False,
    True,
    Number,
    Negative,
    String,
    Object,
    ObjectEnd,
    Array,
    ArrayEnd,
    Entry,
    Files
};

// An Entry's figures; its name follows.
struct Digest {
    // Copied in and out as raw bytes within one process, so padding and byte order do not matter,
    // but the struct must stay trivially copyable.
    std::uint64_t asize, dsize, inode, links, device;
    std::int64_t mtime;
    std::uint64_t hash;
    std::uint32_t mode;
    std::uint32_t nameLength;
    std::uint16_t flags;
};

// Each flag is a bit of its own, and together they must fit the 16 bits of Digest::flags.
enum DigestFlag : std::uint16_t {
    kHasName = 1,
    kHasDevice = 2,
    kLinked = 4,
    kReadError = 8,
    kExcluded = 16,
    kExcludedMount = 32,
    kNotRegular = 64,
    kNameOk = 128,
    kNameTooLong = 256
};

// Events as a block's thread writes them: a byte of kind and separator, the
// offset in the block where the token begins (never after where the one-thread
// reading reads it, so the budget allows no more), and the value.
class Events {
public:
    // Keeps the buffer, so a block used again allocates only if it needs more than before.
    void Clear() { m_size = 0; }
    const char* Data() const { return m_data.get(); }
    std::size_t Size() const { return m_size; }
    // Returns where the value's bytes go. The caller must fill them before anything else is put,
    // since the next Room may move the buffer and leave this pointer dangling.
    char* Head(Ev kind, Sep sep, std::uint32_t at, std::size_t value) {
        char* p = Room(1 + sizeof at + value);
        *p = static_cast<char>(static_cast<std::uint8_t>(kind) | static_cast<std::uint8_t>(sep) << 6);
        // Events are packed without alignment, so numbers go in and out by memcpy rather than
        // through a cast pointer.
        std::memcpy(p + 1, &at, sizeof at);
        return p + 1 + sizeof at;
    }
    // Reserves n bytes at the end and returns their start. A full buffer grows to twice its
    // capacity, or to the size needed if larger, and to 64 KiB at the least: 65530 bytes held and
    // 13 more make it 131072.
    char* Room(std::size_t n) {
        if (m_size + n > m_capacity) {
            const std::size_t capacity = std::max({ m_capacity * 2, m_size + n, std::size_t(1) << 16 });
            std::unique_ptr<char[]> data(new char[capacity]);
            // The first growth has no old buffer, and memcpy must not be given a null pointer.
            if (m_size)
                std::memcpy(data.get(), m_data.get(), m_size);
            m_data = std::move(data);
            m_capacity = capacity;
        }
        char* p = m_data.get() + m_size;
        m_size += n;
        return p;
    }

private:
    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

bool Blank(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

int Hex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One block into events. Anything this reading does not take as the parser
// does (a fraction, a number too large for 64 bits, a surrogate escape) is
// refused with the errors: the one-thread reading then tells what it is.
class Tokenizer {
public:
    explicit Tokenizer(const FileRule& rule)
        : m_rule(rule) { }

    // False for anything refused; the events then stop short. Files in a
    // row go into runs, of which the first used are the block's.
    bool Run(
        const char* begin, const char* end, Events& out, Sep& trailing, std::vector<FileRun>& runs, std::size_t& used) {
        m_begin = m_p = begin;
        m_end = end;
        m_out = &out;
        used = 0;
        FileRun* run = nullptr;
        // The separator read last is held until the token it precedes is written. A second one
        // before that token is refused.
        Sep sep = Sep::None;
        for (;;) {
            while (m_p < m_end && Blank(*m_p))
                ++m_p;
            // A separator at the end of a block belongs to a token in the next one, so it goes out
            // by itself for the grammar to carry over.
            if (m_p == m_end) {
                trailing = sep;
                return true;
            }
            const char* at = m_p;
            switch (*m_p) {
            case ',':
            case ':':
                if (sep != Sep::None)
                    return false;
                sep = *m_p++ == ',' ? Sep::Comma : Sep::Colon;
                continue;
            case '[':
            case ']':
            case '}':
                // Brackets are written unchecked: a block may begin deep inside the export, so
                // whether they match is only known when the blocks are replayed in order.
                Put(*m_p == '[' ? Ev::Array : *m_p == ']' ? Ev::ArrayEnd : Ev::ObjectEnd, sep, at);
                ++m_p;
                break;
            case '{':
                // Entry writes no events, so a failed try needs nothing undone: going back to just
                // after the brace reads the same object again, token by token.
                if (!Entry()) {
                    m_p = at + 1;
                    Put(Ev::Object, sep, at);
                } else if (sep == Sep::Comma && Counted()) {
                    // Every file of a run followed a comma, so the one separator in the run's head
                    // speaks for all of them, and the grammar needs to check the run only once.
                    if (!run) {
                        if (used == runs.size())
                            runs.emplace_back();
                        run = &runs[used];
                        // The runs stay with the block from one use to the next, so what an
                        // earlier use left must go first.
                        run->Clear();
                        run->rule = m_rule;
                        const auto index = static_cast<std::uint32_t>(used++);
                        // The event holds only the run's index. Count puts one hash per file
                        // straight behind it, and the replay finds the end of the event from the
                        // run's count.
                        std::memcpy(m_out->Head(Ev::Files, sep, Offset(at), sizeof index), &index, sizeof index);
                    }
                    Count(*run);
                    // Goes round without reaching the end of the loop, which would close the run:
                    // the next file may still join it.
                    sep = Sep::None;
                    continue;
                } else {
                    PutEntry(sep, at);
                }
                break;
            case '"': {
                if (!String(m_text))
                    return false;
                const auto n = static_cast<std::uint32_t>(m_text.size());
                char* v = m_out->Head(Ev::String, sep, Offset(at), sizeof n + n);
                std::memcpy(v, &n, sizeof n);
                std::memcpy(v + sizeof n, m_text.data(), n);
                break;
            }
            default: {
                Value v;
                if (!Scalar(v))
                    return false;
                if (v.kind == Value::Number || v.kind == Value::Negative)
                    std::memcpy(m_out->Head(v.kind == Value::Number ? Ev::Number : Ev::Negative, sep, Offset(at),
                                    sizeof v.number),
                        &v.number, sizeof v.number);
                else
                    Put(v.kind == Value::None ? Ev::Null : v.flag ? Ev::True : Ev::False, sep, at);
                break;
            }
            }
            sep = Sep::None;
            // Any other token ends the run. A later file must not join it, or it would be added
            // ahead of that token, and its hash would land behind another event.
            run = nullptr;
        }
    }

private:
    // Offsets are 32 bits wide to keep events small, which holds for blocks below 4 GiB.
    std::uint32_t Offset(const char* at) const { return static_cast<std::uint32_t>(at - m_begin); }
    void Put(Ev kind, Sep sep, const char* at) { m_out->Head(kind, sep, Offset(at), 0); }
    void SkipBlanks() {
        while (m_p < m_end && Blank(*m_p))
            ++m_p;
    }
    // Compares the length first, so a word cut short by the end of the block is not read past it.
    // What follows the word is left open: "nulltrue" makes two tokens with no separator, which the
    // grammar refuses.
    bool Literal(std::string_view word) {
        if (static_cast<std::size_t>(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word)
            return false;
        m_p += word.size();
        return true;
    }

    // A number, true, false or null; no string.
    bool Scalar(Value& v) {
        // Callers have made sure that a byte is there to look at.
        switch (*m_p) {
        case 'n':
            v = {};
            return Literal("null");
        case 't':
            v = { .kind = Value::Bool, .flag = true };
            return Literal("true");
        case 'f':
            v = { .kind = Value::Bool, .flag = false };
            return Literal("false");
        default:
            break;
        }
        const bool minus = *m_p == '-';
        m_p += minus;
        if (m_p == m_end || *m_p < '0' || *m_p > '9')
            return false;
        std::uint64_t u = 0;
        // A leading zero ends the number, as JSON demands. "012" then reads as 0 and 12 with
        // nothing between them, which is refused later.
        if (*m_p == '0') {
            ++m_p;
        } else {
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9') {
                const auto digit = static_cast<std::uint64_t>(*m_p - '0');
                // Tests before multiplying, so u cannot wrap. With u at 1844674407370955161, a
                // digit 5 still gives UINT64_MAX, while for 6 the limit is 1844674407370955160 and
                // the number is refused.
                if (u > (UINT64_MAX - digit) / 10)
                    return false;
                u = u * 10 + digit;
                ++m_p;
            }
        }
        if (m_p < m_end && (*m_p == '.' || *m_p == 'e' || *m_p == 'E'))
            return false;
        // The lowest number that fits is -2^63. A negative number is kept as its two's complement
        // bits, so -5 is stored as 2^64 - 5, and the replay's cast to a signed type gives -5 back.
        if (minus && u > (std::uint64_t(1) << 63))
            return false;
        // The parser reads -0 as 0.
        v = { .kind = minus && u != 0 ? Value::Negative : Value::Number, .number = minus ? ~u + 1 : u };
        return true;
    }

    // A string, m_p at its quote, decoded as the parser decodes it.
    bool String(std::string& out) {
        out.clear();
        ++m_p;
        for (;;) {
            const char* s = m_p;
            // Plain stretches are appended in one go. The cast matters where char is signed: bytes
            // from 0x80 up would be negative there and pass for control characters, which a JSON
            // string may not hold unescaped.
            while (m_p < m_end && *m_p != '"' && *m_p != '\\' && static_cast<unsigned char>(*m_p) >= 0x20)
                ++m_p;
            out.append(s, m_p);
            if (m_p == m_end || static_cast<unsigned char>(*m_p) < 0x20)
                return false;
            // Only the closing quote ends a string well, and the length tested is that after
            // decoding.
            if (*m_p++ == '"')
                return out.size() <= kMaxString;
            if (m_p == m_end)
                return false;
            switch (const char e = *m_p++) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                // All four digits must be in this block before any is read.
                if (m_end - m_p < 4)
                    return false;
                std::uint32_t unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = Hex(*m_p++);
                    if (h < 0)
                        return false;
                    unit = unit * 16 + static_cast<std::uint32_t>(h);
                }
                if (unit >= 0xD800 && unit <= 0xDFFF)
                    return false;
                if (unit < 0x80) {
                    out += static_cast<char>(unit);
                } else if (unit < 0x800) {
                    out += static_cast<char>(0xC0 | unit >> 6);
                    out += static_cast<char>(0x80 | (unit & 0x3F));
                } else {
                    out += static_cast<char>(0xE0 | unit >> 12);
                    out += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
                    out += static_cast<char>(0x80 | (unit & 0x3F));
                }
                break;
            }
            default:
                return false;
            }
        }
    }

    // An object of scalars beginning with its name, m_p at its brace, into
    // m_info; false, m_p anywhere, for any other, left to the events.
    bool Entry() {
        ++m_p;
        m_info.Reset();
        bool nameTooLong = false;
        // This failure is local and dropped: here only whether the object can be taken matters,
        // and a refused one is read again as single events.
        std::size_t offset = 0;
        ImportFailure failure(offset);
        for (bool first = true;; first = false) {
            SkipBlanks();
            if (m_p == m_end || *m_p != '"' || !String(m_key))
                return false;
            const KeyOf key = Classify(m_key);
            // An object that does not begin with its name goes to the events, even if the name
            // comes later.
            if (first && key != KeyOf::Name)
                return false;
            SkipBlanks();
            if (m_p == m_end || *m_p++ != ':')
                return false;
            SkipBlanks();
            if (m_p == m_end)
                return false;
            Value v;
            if (*m_p == '"') {
                if (!String(m_text))
                    return false;
                v = { .kind = Value::String, .text = m_text };
            } else if (!Scalar(v)) {
                return false;
            }
            // Once a name was too long this stays set, even if the key comes again with a shorter
            // one.
            nameTooLong = nameTooLong || (key == KeyOf::Name && v.kind == Value::String && v.text.size() > kMaxName);
            if (!InfoValue(key, v, true, m_info, failure))
                return false;
            SkipBlanks();
            if (m_p == m_end)
                return false;
            if (*m_p == '}')
                break;
            if (*m_p++ != ',')
                return false;
        }
        ++m_p;
        // Set only on success. After a false return m_info may be half filled, so Counted, Count
        // and PutEntry may be called only after a true one.
        m_nameTooLong = nameTooLong;
        // A bad name does not refuse the object. It keeps the file out of a run, and the result
        // travels to the builder as kNameOk.
        m_nameOk = CheckName(m_info, "", failure);
        return true;
    }

    // Whether the file in m_info is counted as AddFile would, by rule alone:
    // no item of its own, not of several links, and of a kind its mode tells.
    bool Counted() {
        const EntryInfo& i = m_info;
        if (!m_nameOk || m_nameTooLong || i.excludedMount || i.links > 1 || i.linked || (i.mode == 0 && i.notRegular))
            return false;
        const auto length = static_cast<std::int64_t>(i.asize);
        const auto disk = static_cast<std::int64_t>(i.dsize);
        // Left in m_size for Count, which must therefore follow a Counted that returned true for
        // the same entry. A figure too large for a signed number turns negative and fails the test
        // below.
        m_size = Figure(length, disk, m_rule);
        // Sums of sizes below this stay exact as doubles, in any grouping.
        return Measure(length, disk, m_rule) < m_rule.below && m_size >= 0 && m_size < (std::int64_t(1) << 40);
    }
    void Count(FileRun& run) {
        const EntryInfo& i = m_info;
        // Into the events, after the run's head: nothing else is put meanwhile.
        const std::uint64_t hash = SiblingNames::Hash(i.name);
        // Written for excluded and unread files too: the replay steps over run.count hashes, so
        // both must grow together. Three files take 24 bytes.
        std::memcpy(m_out->Room(sizeof hash), &hash, sizeof hash);
        ++run.count;
        run.nameBytes += i.name.size();
        run.held += SiblingNames::Cost(i.name);
        // Left out by a pattern, or not read: not counted.
        if (i.excluded || i.readError)
            return;
        run.size += m_size;
        run.files += 1;
        // A file without a time is still added, under kNoMonth.
        if (m_rule.fileStats)
            run.own.Add(i.name, KindOfMode(i.mode, false), i.mtime == kNoTime ? kNoMonth : LocalMonth(i.mtime), m_size);
    }

    void PutEntry(Sep sep, const char* at) {
        const EntryInfo& i = m_info;
        const Digest d { .asize = i.asize,
            .dsize = i.dsize,
            .inode = i.inode,
            .links = i.links,
            .device = i.device,
            .mtime = i.mtime,
            .hash = SiblingNames::Hash(i.name),
            .mode = i.mode,
            .nameLength = static_cast<std::uint32_t>(i.name.size()),
            .flags = static_cast<std::uint16_t>((i.hasName ? kHasName : 0) | (i.hasDevice ? kHasDevice : 0)
                | (i.linked ? kLinked : 0) | (i.readError ? kReadError : 0) | (i.excluded ? kExcluded : 0)
                | (i.excludedMount ? kExcludedMount : 0) | (i.notRegular ? kNotRegular : 0) | (m_nameOk ? kNameOk : 0)
                | (m_nameTooLong ? kNameTooLong : 0)) };
        // The name follows without a terminator; nameLength alone tells where the next event
        // begins.
        char* v = m_out->Head(Ev::Entry, sep, Offset(at), sizeof d + d.nameLength);
        std::memcpy(v, &d, sizeof d);
        std::memcpy(v + sizeof d, i.name.data(), d.nameLength);
    }

    // Each tokenizer has a copy, so the threads share no rule.
    const FileRule m_rule;
    bool m_nameTooLong = false;
    bool m_nameOk = false;
    std::int64_t m_size = 0;
    const char* m_begin = nullptr;
    const char* m_p = nullptr;
    const char* m_end = nullptr;
    Events* m_out = nullptr;
    // Kept between tokens so that their memory is used again.
    std::string m_text;
    std::string m_key;
    EntryInfo m_info;
};

// The JSON's structure over the events of all blocks in order: what a token
// may follow, and which strings are keys.
class Grammar {
public:
    // Notes a separator for the next token. It may come from the end of one block or the head of
    // an event in the next, so a comma closing one block and another opening the next are caught
    // here as two in a row.
    bool Separator(Sep sep) {
        if (sep == Sep::None)
            return true;
        if (m_sep != Sep::None)
            return false;
        m_sep = sep;
        return true;
    }
    bool Scalar(bool string, bool& key) {
        if (!Begins(string, key))
            return false;
        // After a key a colon and a value must follow. Any other scalar completes a value in its
        // container, or the whole document at the root.
        if (key)
            m_at = At::AfterKey;
        else
            Ended();
        return true;
    }
    bool Open(bool object) {
        bool key;
        if (!Begins(false, key))
            return false;
        m_open.push_back(object);
        m_at = object ? At::FirstInObject : At::FirstInArray;
        return true;
    }
    // Refuses a separator left over, as in [1,], a bracket that does not match the one opened
    // last, and a key without a value, as in {"a":}.
    bool Close(bool object) {
        if (Take() != Sep::None || m_open.empty() || m_open.back() != object)
            return false;
        if (m_at != At::AfterValue && m_at != (object ? At::FirstInObject : At::FirstInArray))
            return false;
        m_open.pop_back();
        Ended();
        return true;
    }
    // A whole object read ahead.
    bool Whole() {
        bool key;
        // Same effect as Open and Close in a row, without touching the stack: the tokenizer has
        // already checked what is inside.
        if (!Begins(false, key))
            return false;
        Ended();
        return true;
    }
    // A comma or colon after the root value leaves m_sep set, so such an export does not count as
    // done.
    bool Done() const { return m_at == At::Done && m_sep == Sep::None; }

private:
    enum class At { Root, FirstInArray, FirstInObject, AfterKey, AfterValue, Done };
    // Clears the separator as it returns it, so one separator serves one token.
    Sep Take() { return std::exchange(m_sep, Sep::None); }
    // Whether a value, or a key where string, may begin here.
    bool Begins(bool string, bool& key) {
        const Sep sep = Take();
        key = false;
        switch (m_at) {
        case At::Root:
        case At::FirstInArray:
            return sep == Sep::None;
        case At::FirstInObject:
            key = true;
            return sep == Sep::None && string;
        case At::AfterKey:
            return sep == Sep::Colon;
        case At::AfterValue:
            // The stack is not empty here, since Ended chooses AfterValue only while a container
            // is open. In an object the next token must be a key, so {"a":1,2} is refused at the
            // 2.
            key = m_open.back();
            return sep == Sep::Comma && (string || !key);
        case At::Done:
            return false;
        }
        return false;
    }
    void Ended() { m_at = m_open.empty() ? At::Done : At::AfterValue; }

    std::vector<bool> m_open; // true for an object
    At m_at = At::Root;
    Sep m_sep = Sep::None;
};

// A block's events into the builder: false to end the reading, unsure when
// the JSON or the builder refused them.
bool Replay(const Events& events, std::vector<FileRun>& runs, std::size_t offset, Grammar& grammar, Builder& builder,
    EntryInfo& info, bool& unsure) {
    const char* p = events.Data();
    const char* const end = p + events.Size();
    // Holds for every early return below, unless the builder itself asked to stop.
    unsure = true;
    while (p < end) {
        const auto head = static_cast<std::uint8_t>(*p++);
        const auto kind = static_cast<Ev>(head & 0x3F);
        std::uint32_t at;
        std::memcpy(&at, p, sizeof at);
        p += sizeof at;
        if (!grammar.Separator(static_cast<Sep>(head >> 6)))
            return false;
        // Must come before the event, so that the builder knows the token's place in the whole
        // data: the block's offset plus the token's own.
        builder.At(offset + at);
        bool key = false;
        bool more = true;
        switch (kind) {
        case Ev::Null:
            // Here and below the grammar is asked first, so the builder gets no event that the
            // structure forbids.
            more = grammar.Scalar(false, key) && builder.Null();
            break;
        case Ev::False:
        case Ev::True:
            more = grammar.Scalar(false, key) && builder.Bool(kind == Ev::True);
            break;
        case Ev::Number:
        case Ev::Negative: {
            std::uint64_t u;
            std::memcpy(&u, p, sizeof u);
            p += sizeof u;
            more = grammar.Scalar(false, key)
                && (kind == Ev::Number ? builder.Uint64(u) : builder.Int64(static_cast<std::int64_t>(u)));
            break;
        }
        case Ev::String: {
            std::uint32_t n;
            std::memcpy(&n, p, sizeof n);
            p += sizeof n;
            more = grammar.Scalar(true, key) && (key ? builder.Key(p, n, false) : builder.String(p, n, false));
            p += n;
            break;
        }
        case Ev::Object:
        case Ev::Array:
            more = grammar.Open(kind == Ev::Object)
                && (kind == Ev::Object ? builder.StartObject() : builder.StartArray());
            break;
        case Ev::ObjectEnd:
        case Ev::ArrayEnd:
            // The members of a container are not counted here, so the builder's end calls are
            // given 0.
            more = grammar.Close(kind == Ev::ObjectEnd)
                && (kind == Ev::ObjectEnd ? builder.EndObject(0) : builder.EndArray(0));
            break;
        case Ev::Files: {
            std::uint32_t index;
            std::memcpy(&index, p, sizeof index);
            p += sizeof index;
            // Another thread wrote the runs: what the next ones hold is
            // fetched while this one is added.
            if (index + 16 < runs.size())
                __builtin_prefetch(&runs[index + 16]);
            // Reaching the arrays means reading the run itself, which was fetched eight runs
            // earlier. The vector may hold runs of an earlier use past those of this block;
            // fetching them is only wasted work.
            if (index + 8 < runs.size()) {
                const OwnFiles& own = runs[index + 8].own;
                __builtin_prefetch(own.Types().data());
                __builtin_prefetch(own.Ages().data());
            }
            FileRun& run = runs[index];
            more = grammar.Whole() && builder.Files(run, p);
            // Steps over the hashes, so run.count must still be what the tokenizer left when Files
            // returns.
            p += run.count * sizeof(std::uint64_t);
            break;
        }
        case Ev::Entry: {
            Digest d;
            std::memcpy(&d, p, sizeof d);
            p += sizeof d;
            info.asize = d.asize;
            info.dsize = d.dsize;
            info.inode = d.inode;
            info.links = d.links;
            info.device = d.device;
            info.mtime = d.mtime;
            info.mode = d.mode;
            info.hasName = d.flags & kHasName;
            info.hasDevice = d.flags & kHasDevice;
            info.linked = d.flags & kLinked;
            info.readError = d.flags & kReadError;
            info.excluded = d.flags & kExcluded;
            info.excludedMount = d.flags & kExcludedMount;
            info.notRegular = d.flags & kNotRegular;
            // The same info serves all entries, so the name's memory is used again.
            info.name.assign(p, d.nameLength);
            p += d.nameLength;
            more = grammar.Whole()
                && builder.Entry(info, d.flags & kNameTooLong, { .ok = (d.flags & kNameOk) != 0, .hash = d.hash });
            break;
        }
        }
        if (!more) {
            // A refusal by the grammar, or by a builder that did not stop, is unsure; a stop the
            // builder wanted is not.
            unsure = !builder.Stopped();
            return false;
        }
    }
    unsure = false;
    return true;
}

// How long the building thread waits for a block before it lets the window
// answer.
constexpr std::chrono::milliseconds kWait { 10 };
// Blocks of blanks make no events: the window answers after this many bytes
// all the same.
constexpr std::size_t kPumpBytes = std::size_t(1) << 20;
constexpr std::size_t kFirstBlock = std::size_t(1) << 14;

// A block goes from Free to Read, Taken, Tokenized and back to Free. The state changes under the
// mutex; the other fields are used without it by whichever thread the state gives the block to.
struct Block {
    enum class State { Free, Read, Taken, Tokenized };
    State state = State::Free;
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::size_t offset = 0; // of its first byte in the data
    bool last = false;
    bool refused = false;
    Sep trailing = Sep::None;
    Events events;
    // Does not shrink between uses: only the first runsUsed belong to the present block.
    std::vector<FileRun> runs;
    std::size_t runsUsed = 0;
};

// Owns the ring of blocks and the threads' shared state. With three tokenizers there are eight
// blocks, which bounds how far the reading can get ahead of the building.
class Split {
public:
    Split(ByteSource& source, std::size_t blockSize, std::size_t threads, const FileRule& rule)
        : m_source(source)
        , m_rule(rule)
        , m_blockSize(blockSize)
        , m_blocks(threads * 2 + 2)
        , m_carry(new char[blockSize]) {
        for (Block& block : m_blocks)
            block.bytes.reset(new char[blockSize]);
    }

    // Starts the reader and the tokenizers, builds on the calling thread, and returns only when
    // all of them have ended. The vector is declared outside the try so that threads already
    // started can still be joined if starting another fails.
    SplitOutcome Run(Builder& builder, std::size_t threads) {
        std::vector<std::thread> running;
        SplitOutcome outcome = SplitOutcome::Unsure;
        try {
            running.emplace_back([this] { Guarded([this] { Read(); }); });
            for (std::size_t i = 0; i < threads; ++i)
                running.emplace_back([this] { Guarded([this] { Tokenize(); }); });
            outcome = Build(builder);
        } catch (const std::bad_alloc&) {
        } catch (const std::system_error&) {
            // No thread to be had (a limit on processes): the file is read
            // on one thread, as any it is unsure of.
            outcome = SplitOutcome::Unsure;
        }
        // Needed after success too: tokenizers leave their loop only when aborted, and the joins
        // below would wait for them without end.
        Abort();
        for (std::thread& thread : running)
            thread.join();
        return outcome;
    }

private:
    // An exception leaving a thread's function would end the program. Running out of memory
    // becomes an abort instead, which Build reports as Unsure.
    template <typename F> void Guarded(F f) {
        try {
            f();
        } catch (const std::bad_alloc&) {
            Abort();
        }
    }
    // The flag is set under the mutex, so a thread between its test and its sleep cannot miss it.
    // All three conditions are woken, since any thread may be waiting.
    void Abort() {
        std::lock_guard lock(m_mutex);
        m_aborted = true;
        m_freed.notify_all();
        m_filled.notify_all();
        m_tokenized.notify_all();
    }
    // Reader, tokenizers and builder count blocks alike. With eight slots, block 9 uses slot 1 and
    // has to wait until block 1 is built.
    Block& At(std::size_t n) { return m_blocks[n % m_blocks.size()]; }

    void Read() {
        std::size_t carried = 0;
        std::size_t offset = 0;
        for (std::size_t n = 0;; ++n) {
            Block& block = At(n);
            {
                std::unique_lock lock(m_mutex);
                m_freed.wait(lock, [&] { return block.state == Block::State::Free || m_aborted; });
                if (m_aborted)
                    return;
            }
            // The block starts with the unfinished line left by the one before. Cutting only after
            // newlines keeps tokens whole, since no JSON token can hold a raw newline.
            std::memcpy(block.bytes.get(), m_carry.get(), carried);
            std::size_t size = carried;
            bool last = false;
            std::size_t cut = 0;
            // The first block small, so that the building starts soon.
            for (std::size_t limit = n == 0 ? std::min(m_blockSize, kFirstBlock) : m_blockSize;; limit = m_blockSize) {
                // A read may return less than asked for, so this goes on until the limit is
                // reached or a read of 0 bytes marks the end.
                while (size < limit && !last) {
                    Result<std::size_t> read = m_source.Read(block.bytes.get() + size, limit - size);
                    if (!read)
                        return Abort();
                    last = *read == 0;
                    size += *read;
                }
                if (last) {
                    cut = size;
                    break;
                }
                // Cuts just after the last newline: with 10 bytes and a newline at index 6, the
                // cut is 7 and 3 bytes are carried over. If the small first block has none, it is
                // filled up to the full size and searched again.
                if (const void* newline = memrchr(block.bytes.get(), '\n', size))
                    cut = static_cast<std::size_t>(static_cast<const char*>(newline) - block.bytes.get()) + 1;
                if (cut != 0 || limit == m_blockSize)
                    break;
            }
            // A line longer than a whole block offers no place to cut, so the split reading gives
            // up.
            if (cut == 0 && !last)
                return Abort();
            carried = size - cut;
            // Copied out before the block is handed on, because from then on its bytes belong to
            // other threads.
            std::memcpy(m_carry.get(), block.bytes.get() + cut, carried);
            block.size = cut;
            block.offset = offset;
            block.last = last;
            offset += cut;
            std::lock_guard lock(m_mutex);
            block.state = Block::State::Read;
            ++m_read;
            m_filled.notify_one();
            if (last)
                return;
        }
    }

    void Tokenize() {
        Tokenizer tokenizer(m_rule);
        for (;;) {
            Block* block;
            {
                std::unique_lock lock(m_mutex);
                // Blocks are taken in the order they were read but may be finished in any order;
                // Build restores it by waiting for each number in turn.
                m_filled.wait(lock, [&] { return m_taken < m_read || m_aborted; });
                if (m_aborted)
                    return;
                block = &At(m_taken++);
                block->state = Block::State::Taken;
            }
            block->events.Clear();
            // The costly part runs without the lock, since a Taken block belongs to this thread
            // alone.
            block->refused = !tokenizer.Run(block->bytes.get(), block->bytes.get() + block->size, block->events,
                block->trailing, block->runs, block->runsUsed);
            std::lock_guard lock(m_mutex);
            block->state = Block::State::Tokenized;
            m_tokenized.notify_one();
        }
    }

    SplitOutcome Build(Builder& builder) {
        // The grammar lasts over all blocks, since containers opened in one may close in another.
        Grammar grammar;
        EntryInfo info;
        std::size_t pumpedAt = 0;
        for (std::size_t n = 0;; ++n) {
            Block& block = At(n);
            bool aborted = false;
            for (;;) {
                std::unique_lock lock(m_mutex);
                if (m_tokenized.wait_for(
                        lock, kWait, [&] { return block.state == Block::State::Tokenized || m_aborted; })) {
                    aborted = m_aborted;
                    break;
                }
                // Pump runs without the lock, so the other threads go on while the window answers.
                lock.unlock();
                if (!builder.Pump())
                    return SplitOutcome::Stopped;
            }
            if (aborted || block.refused)
                return SplitOutcome::Unsure;
            bool unsure = false;
            if (!Replay(block.events, block.runs, block.offset, grammar, builder, info, unsure))
                return unsure ? SplitOutcome::Unsure : SplitOutcome::Stopped;
            // Hands over a separator that ended the block, to be checked against the first token
            // of the next.
            if (!grammar.Separator(block.trailing))
                return SplitOutcome::Unsure;
            // Both are copied before the block is freed, as the reader may fill it again at once.
            const bool last = block.last;
            const std::size_t read = block.offset + block.size;
            if (read - pumpedAt >= kPumpBytes) {
                pumpedAt = read;
                if (!builder.Pump())
                    return SplitOutcome::Stopped;
            }
            {
                std::lock_guard lock(m_mutex);
                block.state = Block::State::Free;
                m_freed.notify_one();
            }
            if (last)
                break;
        }
        // Having reached the end is not enough: a document cut short, an error in the builder or a
        // root that was already there still makes the outcome Unsure.
        const bool whole = grammar.Done() && builder.Error().empty() && builder.Complete() && !builder.Stopped()
            && !builder.RootAlreadyThere();
        return whole ? SplitOutcome::Read : SplitOutcome::Unsure;
    }

    ByteSource& m_source;
    const FileRule m_rule;
    // Also the longest line, newline included, that can be split.
    const std::size_t m_blockSize;
    std::vector<Block> m_blocks;
    std::unique_ptr<char[]> m_carry;
    std::mutex m_mutex;
    // A block freed for the reading, read for a tokenizer, tokenized for the
    // building: each has one waiting on it, or the tokenizers.
    std::condition_variable m_freed;
    std::condition_variable m_filled;
    std::condition_variable m_tokenized;
    // This and the two counters below are read and written only under m_mutex.
    bool m_aborted = false;
    std::size_t m_read = 0; // blocks read
    std::size_t m_taken = 0; // blocks taken to tokenize
};

} // namespace

SplitOutcome ParseSplit(ByteSource& source, Builder& builder, std::size_t blockSize) {
    // hardware_concurrency may return 0 when the number is not known.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // Leaves two cores for the reader and the builder: 4 cores give 2 tokenizers, 8 give 3, and 1
    // to 3 cores give one.
    const std::size_t threads = std::clamp<std::size_t>(cores > 2 ? cores - 2 : 1, 1, 3);
    // Covers the buffers allocated while Split is constructed; Run deals with its own lack of
    // memory.
    try {
        Split split(source, blockSize, threads, builder.Rule());
        return split.Run(builder, threads);
    } catch (const std::bad_alloc&) {
        return SplitOutcome::Unsure;
    }
}

} // namespace velmora
