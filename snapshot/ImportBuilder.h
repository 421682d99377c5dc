#pragma once

#include "model/ItemStore.h"
#include "scan/ScanHost.h"
#include "snapshot/Import.h"
#include "snapshot/ImportFormat.h"
#include "snapshot/ImportTree.h"

#include <rapidjson/reader.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// Reads the export's events as RapidJSON hands them over, one at a time: the
// top level and the metadata here, the entries' info objects into the tree.
class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
public:
    // RootOnly reads no further than the root's name, and adds no item.
    enum class Reading { Tree, RootOnly };
    Builder(ItemStore& items, const Text& parent, ScanHost* host, const ImportBudget& budget, Reading reading,
        FindCollector* find = nullptr)
        : m_host(host)
        , m_tree(items, parent, budget, reading == Reading::RootOnly, m_info, m_failure, m_offset, find) { }
    // Where in the data the event handed in next was read.
    void At(std::size_t offset) { m_offset = offset; }
    // The reading got this far with no event: the window answers meanwhile.
    bool Progress() { return Pump(); }
    // For a window that waits on the reading.
    bool Pump() {
        if (!m_host)
            return true;
        m_host->Pump();
        m_stopped = m_host->StopRequested();
        return !m_stopped;
    }

    bool Null() { return Scalar(Value {}); }
    bool Bool(bool b) { return Scalar({ .kind = Value::Bool, .flag = b }); }
    bool Int(int i) { return Signed(i); }
    bool Int64(std::int64_t i) { return Signed(i); }
    bool Uint(unsigned u) { return Unsigned(u); }
    bool Uint64(std::uint64_t u) { return Unsigned(u); }
    bool Double(double) { return Scalar({ .kind = Value::Fraction }); }
    bool String(const char* s, rapidjson::SizeType length, bool) {
        return Paced() && Scalar({ .kind = Value::String, .text = std::string_view(s, length) });
    }
    bool Key(const char* s, rapidjson::SizeType length, bool) {
        if (!m_skip)
            m_key = Classify(std::string_view(s, length));
        return true;
    }
    bool StartObject() { return Paced() && Skip() && Object(); }
    bool EndObject(rapidjson::SizeType);
    bool StartArray() { return Paced() && Skip() && Array(); }
    bool EndArray(rapidjson::SizeType);
    // An object of scalars another thread read whole into info (a name of
    // any length, nameTooLong telling whether one was over kMaxName), as its
    // events would be read. The metadata object read so fails: only its
    // events tell what it says.
    bool Entry(EntryInfo& info, bool nameTooLong, const NameFacts& facts);
    // Files in a row after the first entry of a directory, read so.
    bool Files(FileRun& run, const char* hashes);

    const std::string& Error() const { return m_failure.Text(); }
    std::size_t ErrorOffset() const { return m_failure.Offset(); }
    bool Complete() const { return m_top == Top::After; }
    bool RootRead() const { return m_tree.RootRead(); }
    FileRule Rule() const { return m_tree.Rule(); }
    SnapshotInfo& Info() { return m_info; }
    bool RootAlreadyThere() const { return m_tree.RootAlreadyThere(); }
    bool Stopped() const { return m_stopped; }
    double RootSize() const { return m_tree.RootSize(); }
    std::int32_t RootFiles() const { return m_tree.RootFiles(); }

private:
    bool Fail(std::string text) { return m_failure.Fail(std::move(text)); }
    bool Signed(std::int64_t i) {
        if (i >= 0)
            return Unsigned(static_cast<std::uint64_t>(i));
        return Scalar({ .kind = Value::Negative, .number = static_cast<std::uint64_t>(i) });
    }
    bool Unsigned(std::uint64_t u) { return Scalar({ .kind = Value::Number, .number = u }); }
    // The window answers while a large file is read; Stop ends the reading.
    bool Paced() { return ++m_events % 4096 != 0 || Pump(); }
    bool Contained(bool& goOn);
    bool Object();
    bool Array();
    // Values passed over still cost the parser memory for each level.
    static constexpr int kMaxSkipped = 1024;
    bool Skip() {
        if (m_skip < kMaxSkipped)
            return true;
        return Fail("a value nests deeper than " + std::to_string(kMaxSkipped) + " levels");
    }
    bool Scalar(const Value& v);

    ScanHost* m_host;
    std::size_t m_offset = 0;
    std::uint64_t m_events = 0;
    bool m_stopped = false;
    ImportFailure m_failure { m_offset };
    SnapshotInfo m_info;
    TreeBuilder m_tree;

    Top m_top = Top::Start;
    int m_skip = 0; // containers open inside a value passed over
    KeyOf m_key = KeyOf::Other;
    bool m_inInfo = false;
    bool m_inMeta = false;
    bool m_infoIsDirectory = false;
    EntryInfo m_current;
};

} // namespace velmora
