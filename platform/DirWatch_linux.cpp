#include "platform/DirWatch.h"

namespace velmora {

namespace {

// FIXME: nothing is watched yet.
class NoWatch final : public DirWatch {
public:
    bool Add(int, std::string_view) override { return false; }
    void ForgetBelow(std::string_view) override { }
    void Clear() override { }
    int Descriptor() const override { return -1; }
    std::vector<WatchChange> Take() override { return {}; }
    std::size_t Watched() const override { return 0; }
    bool LimitReached() const override { return false; }
    std::uint64_t Limit() const override { return 0; }
    std::vector<std::string> Unwatched() const override { return {}; }
};

} // namespace

std::unique_ptr<DirWatch> MakeDirWatch() {
    return std::make_unique<NoWatch>();
}

} // namespace velmora
