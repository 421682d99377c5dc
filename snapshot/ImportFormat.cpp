/*
 * Holds the rules of the export format, apart from the building of the tree. Classify turns a key
 * into a KeyOf, by which InfoValue files a scalar into an EntryInfo and MetaValue into a
 * SnapshotInfo, while TopValue checks the values that stand outside the tree. The functions that
 * can refuse return false and leave the reason in ImportFailure, which keeps the first one it is
 * given.
 */
#include "snapshot/ImportFormat.h"

#include <limits>

namespace velmora {

// The length picks the candidates, so a key is compared with five names at most.
KeyOf Classify(std::string_view key) {
    switch (key.size()) {
    case 3:
        return key == "ino" ? KeyOf::Inode : key == "dev" ? KeyOf::Device : KeyOf::Other;
    case 4:
        return key == "name" ? KeyOf::Name : key == "mode" ? KeyOf::Mode : KeyOf::Other;
    case 5:
        return key == "asize" ? KeyOf::Asize
            : key == "dsize"  ? KeyOf::Dsize
            : key == "nlink"  ? KeyOf::Links
            : key == "hlnkc"  ? KeyOf::Linked
            : key == "mtime"  ? KeyOf::Mtime
                              : KeyOf::Other;
    case 6:
        return key == "notreg" ? KeyOf::NotRegular : KeyOf::Other;
    case 7:
        return key == "progver" ? KeyOf::Progver : KeyOf::Other;
    case 8:
        return key == "excluded" ? KeyOf::Excluded : key == "progname" ? KeyOf::Progname : KeyOf::Other;
    case 9:
        return key == "timestamp" ? KeyOf::Timestamp : KeyOf::Other;
    case 10:
        return key == "read_error" ? KeyOf::ReadError : KeyOf::Other;
    default:
        return KeyOf::Other;
    }
}

bool InfoValue(KeyOf key, const Value& v, bool rootName, EntryInfo& info, ImportFailure& failure) {
    if (key == KeyOf::Name) {
        if (v.kind != Value::String)
            return failure.Fail("a name is not a string");
        // A name of exactly 4096 bytes still passes. So does an empty one, which is left for
        // CheckName to refuse.
        if (v.text.size() > kMaxName && !rootName)
            return failure.Fail("a name is longer than " + std::to_string(kMaxName) + " bytes");
        info.hasName = true;
        info.name.assign(v.text);
    } else if (key == KeyOf::Asize || key == KeyOf::Dsize) {
        if (v.kind == Value::Negative)
            return failure.Fail("a size is negative");
        if (v.kind != Value::Number)
            return failure.Fail("a size is not a whole number");
        // The limit is 2^63 - 1, so an accepted size also fits a signed 64-bit integer.
        if (v.number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return failure.Fail("a size is larger than any file can be");
        (key == KeyOf::Asize ? info.asize : info.dsize) = v.number;
    } else if (key == KeyOf::Inode || key == KeyOf::Links || key == KeyOf::Device) {
        // Only for counting links once and telling file systems apart: a
        // value that is no number leaves them unknown.
        if (v.kind == Value::Number) {
            (key == KeyOf::Inode ? info.inode : key == KeyOf::Links ? info.links : info.device) = v.number;
            // Zero is also the field's default, so a flag of its own tells a device numbered 0
            // from none given. Once set, it stays until Reset.
            info.hasDevice = info.hasDevice || key == KeyOf::Device;
        }
    } else if (key == KeyOf::Mtime) {
        // ncdu 1 writes a time before 1970 as its two's complement, gdu as a
        // negative number: the same 64 bits. A fraction leaves it unknown.
        if (v.kind == Value::Number || v.kind == Value::Negative)
            info.mtime = static_cast<std::int64_t>(v.number);
    } else if (key == KeyOf::Mode) {
        // A mode over 32 bits is dropped rather than cut short: 4294967297 would otherwise turn
        // into 1.
        if (v.kind == Value::Number && v.number <= std::numeric_limits<std::uint32_t>::max())
            info.mode = static_cast<std::uint32_t>(v.number);
    } else if (key == KeyOf::NotRegular) {
        // Anything but a plain true counts as false, so a repeated key can clear what an earlier
        // one set.
        info.notRegular = v.kind == Value::Bool && v.flag;
    } else if (key == KeyOf::Linked) {
        info.linked = v.kind == Value::Bool && v.flag;
    } else if (key == KeyOf::ReadError) {
        info.readError = v.kind == Value::Bool && v.flag;
    } else if (key == KeyOf::Excluded) {
        // "pattern", "otherfs", "kernfs"; an older writer put true.
        info.excluded = v.kind == Value::String || (v.kind == Value::Bool && v.flag);
        // Any other text still marks the entry as excluded, but not as a mount.
        info.excludedMount = v.kind == Value::String && (v.text == "otherfs" || v.text == "kernfs");
    }
    // Keys with no branch above, Other among them, are accepted and leave info as it was.
    return true;
}

// Mirrors the refusals of InfoValue, so a size given as {} or [] fails with the same words as one
// given as true. Other keys let the container through, even those that expect a number.
bool InfoContainer(KeyOf key, ImportFailure& failure) {
    if (key == KeyOf::Name)
        return failure.Fail("a name is not a string");
    if (key == KeyOf::Asize || key == KeyOf::Dsize)
        return failure.Fail("a size is not a whole number");
    return true;
}

// Cannot fail: a value of the wrong kind, or a timestamp over 2^63 - 1, leaves its field
// unchanged.
void MetaValue(KeyOf key, const Value& v, SnapshotInfo& info) {
    if (key == KeyOf::Progname && v.kind == Value::String)
        info.program.assign(v.text);
    else if (key == KeyOf::Progver && v.kind == Value::String)
        info.version.assign(v.text);
    else if (key == KeyOf::Timestamp && v.kind == Value::Number
        && v.number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        info.timestamp = static_cast<std::int64_t>(v.number);
}

// Moves top along for the two version numbers alone: in [1, 2, ... the 1 takes it from Major to
// Minor and the 2 from Minor to Meta. A scalar in place of the metadata or the tree is refused.
bool TopValue(const Value& v, Top& top, ImportFailure& failure) {
    switch (top) {
    case Top::Major:
        if (v.kind != Value::Number || v.number != 1)
            return failure.Fail("this is not an export of major version 1");
        top = Top::Minor;
        return true;
    case Top::Minor:
        // Whatever the number is, it is accepted and not kept.
        if (v.kind != Value::Number)
            return failure.Fail("the minor version is not a number");
        top = Top::Meta;
        return true;
    case Top::Start:
        return failure.Fail("this is not an export: it does not begin with [");
    default:
        // Past the tree: what a later version may add.
        return top == Top::After ? true : failure.Fail("the metadata object or the tree is missing");
    }
}

// A name must serve as a single path component, and the first rule it breaks decides the message.
// "." and ".." mean the directory itself and its parent, while "..." or ".cache" pass.
bool CheckName(const EntryInfo& info, const char* what, ImportFailure& failure) {
    const std::string& name = info.name;
    if (!info.hasName)
        return failure.Fail(std::string(what) + " has no name");
    if (name.empty())
        return failure.Fail(std::string(what) + " has an empty name");
    for (const char c : name) {
        if (c == '/')
            return failure.Fail(std::string(what) + " has a name holding \"/\": " + Quoted(name));
        // The string carries its own length, so a NUL in the middle is met here, where code taking
        // a C string would stop short at it.
        if (c == '\0')
            return failure.Fail(std::string(what) + " has a name holding a NUL byte");
    }
    if (name == "." || name == "..")
        return failure.Fail(std::string(what) + " is named " + Quoted(name));
    return true;
}

} // namespace velmora
