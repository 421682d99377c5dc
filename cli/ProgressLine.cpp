/*
 * Lays out scan progress as a line for people, fitted to the terminal, or as a tab-separated
 * record for programs. The line begins with the figures and gives the path what room is left,
 * counting UTF-8 characters rather than bytes so that a cut never splits one.
 */
#include "cli/ProgressLine.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/ioctl.h>
#include <unistd.h>

namespace velmora {

namespace {

bool IsContinuation(char byte) {
    // Bytes of the form 10xxxxxx: in "é", C3 A9, only A9 is one, so the pair counts as one
    // character.
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Columns as characters: a UTF-8 sequence takes one.
std::size_t Columns(std::string_view text) {
    std::size_t columns = 0;
    for (const char byte : text)
        columns += IsContinuation(byte) ? 0 : 1;
    return columns;
}

// The first count characters, cut where a character begins.
std::string_view Head(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    // Stops at the first byte of the character after the last one wanted: two characters of "aéb"
    // are three bytes.
    for (std::size_t seen = 0; at < text.size(); ++at)
        if (!IsContinuation(text[at]) && seen++ == count)
            break;
    return text.substr(0, at);
}

std::string_view Tail(std::string_view text, std::size_t count) {
    std::size_t at = text.size();
    // Walks back over continuation bytes without counting them, so the result begins at a
    // character's first byte.
    for (std::size_t seen = 0; at > 0 && seen < count;)
        if (!IsContinuation(text[--at]))
            ++seen;
    return text.substr(at);
}

std::string Counted(std::uint64_t count, const char* one, const char* many) {
    return GroupedCount(count) + " " + (count == 1 ? one : many);
}

std::string Figures(const ProgressEstimate& estimate) {
    // A fraction of 0.4237 gives "42.4 %"; without one the bare counts are shown.
    if (estimate.fraction) {
        char share[16];
        std::snprintf(share, sizeof share, "%.1f %%", *estimate.fraction * 100);
        std::string text = share;
        if (estimate.secondsLeft)
            text.append(", ").append(TimeLeftText(*estimate.secondsLeft));
        return text;
    }
    const ScanCounts& counts = estimate.counts;
    return Counted(counts.directories, "directory", "directories") + ", " + Counted(counts.files, "file", "files")
        + ", " + Counted(static_cast<std::uint64_t>(counts.bytes), "byte", "bytes");
}

} // namespace

std::string ProgressLine(const ProgressEstimate& estimate, std::string_view path, std::size_t width) {
    std::string line = Figures(estimate);
    constexpr std::string_view kGap = "  ";
    constexpr std::string_view kElided = "...";
    // A path needs room for a few of its characters to say anything.
    const std::size_t used = line.size() + kGap.size() + 1;
    // The path needs 11 columns: three for the dots and eight of its own. The test also keeps the
    // subtraction below from wrapping around.
    if (path.empty() || width < used + kElided.size() + 8)
        return line;
    const std::size_t room = width - used;
    line.append(kGap);
    if (Columns(path) <= room)
        return line.append(path);
    // With width 80 and "12.3 %", used is 9, room 71 and kept 68: 34 characters from each end, 79
    // columns in all. An odd kept gives the tail the extra one.
    const std::size_t kept = room - kElided.size();
    return line.append(Head(path, kept / 2)).append(kElided).append(Tail(path, kept - kept / 2));
}

std::size_t TerminalWidth() {
    winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(columns, &end, 10);
        // Takes "120" but not "120x" or "0". A negative or overflowing value comes out of strtoul
        // huge and fails the upper limit.
        if (end != columns && *end == '\0' && value > 0 && value < 100000)
            return value;
    }
    return 80;
}

std::string ProgressRecord(const ProgressEstimate& estimate) {
    char fraction[32] = "";
    if (estimate.fraction)
        std::snprintf(fraction, sizeof fraction, "%.6g", *estimate.fraction);
    char line[192];
    // The source name is printed by its length, so it need not end in a null byte.
    std::snprintf(line, sizeof line, "progress\t%s\t%llu\t%llu\t%.0f\t%.*s", fraction,
        static_cast<unsigned long long>(estimate.counts.directories),
        static_cast<unsigned long long>(estimate.counts.files), estimate.counts.bytes,
        static_cast<int>(SourceName(estimate.source).size()), SourceName(estimate.source).data());
    return line;
}

} // namespace velmora
