/*
 * Turns the events of a JSON parse into directories and files in m_tree, keeping the place in the
 * export between calls. m_top tells which part of the outer array is due, m_tree.Depth() how many
 * directories are open, and m_inMeta, m_inInfo and m_skip what the reader stands in. Entries and
 * runs of files read ahead come in whole through Entry and Files and go to the same tree. A false
 * return ends the reading.
 */
#include "snapshot/ImportBuilder.h"

namespace velmora {

bool Builder::Scalar(const Value& v) {
    if (m_skip)
        return true;
    if (m_inInfo)
        return InfoValue(m_key, v, m_infoIsDirectory && m_tree.Depth() == 1, m_current, m_failure);
    if (m_inMeta) {
        MetaValue(m_key, v, m_info);
        return true;
    }
    if (m_tree.Depth() != 0)
        return Fail("a directory holds a value that is neither a file nor a directory");
    return TopValue(v, m_top, m_failure);
}

// An object or array that is skipped, or that stands as an entry's value:
// true when it was dealt with here, goOn telling whether reading goes on.
bool Builder::Contained(bool& goOn) {
    if (m_skip || m_inMeta) {
        // Counts open containers, so that each end finds its start: for [[1]] as a metadata value
        // m_skip goes 1, 2, 1, 0, and the next EndObject closes the metadata itself.
        ++m_skip;
        goOn = true;
        return true;
    }
    if (!m_inInfo)
        return false;
    goOn = InfoContainer(m_key, m_failure);
    // Adds one only where the container is accepted, for its own end to take off again.
    m_skip += goOn;
    return true;
}

bool Builder::Object() {
    if (bool goOn; Contained(goOn))
        return goOn;
    if (m_tree.Depth() != 0) {
        m_inInfo = true;
        // The first object in an open directory is that directory's info; those after it are
        // files.
        m_infoIsDirectory = !m_tree.InfoRead();
        m_current.Reset();
        m_key = KeyOf::Other;
        return true;
    }
    if (m_top == Top::Meta) {
        m_inMeta = true;
        m_key = KeyOf::Other;
        return true;
    }
    if (m_top == Top::After) {
        ++m_skip;
        return true;
    }
    return Fail(m_top == Top::Tree ? "the tree is not a directory" : "this is not an export of major version 1");
}

bool Builder::EndObject(rapidjson::SizeType) {
    if (m_skip) {
        --m_skip;
        return true;
    }
    if (m_inMeta) {
        m_inMeta = false;
        m_top = Top::Tree;
        return true;
    }
    m_inInfo = false;
    return m_infoIsDirectory ? m_tree.OpenDirectory(m_current) : m_tree.AddFile(m_current);
}

bool Builder::Entry(EntryInfo& info, bool nameTooLong, const NameFacts& facts) {
    if (!Paced() || !Skip())
        return false;
    if (m_skip || m_inMeta || m_inInfo || m_tree.Depth() == 0) {
        // The empty object passed on below would lose the metadata's values, so this case is
        // refused.
        if (!m_skip && !m_inMeta && !m_inInfo && m_top == Top::Meta)
            return Fail("the metadata object was read ahead");
        // Its scalars are passed over.
        return Object() && EndObject(0);
    }
    m_infoIsDirectory = !m_tree.InfoRead();
    // Only the root, the directory at depth 1, may have a longer name.
    if (nameTooLong && !(m_infoIsDirectory && m_tree.Depth() == 1))
        return Fail("a name is longer than " + std::to_string(kMaxName) + " bytes");
    // The caller is left with the old m_current in info, not with its entry.
    std::swap(m_current, info);
    return m_infoIsDirectory ? m_tree.OpenDirectory(m_current, &facts) : m_tree.AddFile(m_current, &facts);
}

bool Builder::Files(FileRun& run, const char* hashes) {
    if (!Paced())
        return false;
    if (m_skip || m_inMeta || m_inInfo || m_tree.Depth() == 0)
        return Fail("files were read ahead outside a directory");
    return m_tree.AddFiles(run, hashes);
}

bool Builder::Array() {
    if (bool goOn; Contained(goOn))
        return goOn;
    if (m_tree.Depth() != 0) {
        if (!m_tree.InfoRead())
            return Fail("a directory does not begin with its info object");
        return m_tree.BeginDirectory();
    }
    switch (m_top) {
    case Top::Start:
        m_top = Top::Major;
        return true;
    case Top::Tree:
        return m_tree.BeginDirectory();
    case Top::After:
        return Fail("the export holds more than one tree");
    default:
        return Fail("the metadata object is missing");
    }
}

bool Builder::EndArray(rapidjson::SizeType) {
    if (m_skip) {
        --m_skip;
        return true;
    }
    if (m_tree.Depth() != 0) {
        if (!m_tree.InfoRead())
            return Fail("a directory does not begin with its info object");
        if (!m_tree.CloseDirectory())
            return false;
        // Depth 0 again means the root has closed: a further array is then refused, a further
        // object skipped.
        if (m_tree.Depth() == 0)
            m_top = Top::After;
        return true;
    }
    // The outer array.
    if (m_top != Top::After)
        return Fail("the export ends before its tree");
    return true;
}

} // namespace velmora
