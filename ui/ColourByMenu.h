#pragma once

#include "treemap/TileClass.h"

#include <QObject>

#include <functional>
#include <string>

class QMenu;

namespace velmora {

// View > Colour by: what the treemap's tiles are coloured by, one of three
// checked entries, kept in the settings (group View, key ColourBy: Folder,
// Type or Age; anything else loads as Folder). A choice goes to chosen; a
// failed write goes to notKept with the store's reason.
class ColourByMenu final : public QObject {
    Q_OBJECT

public:
    ColourByMenu(QMenu* view, std::function<void(ColourBy)> chosen, std::function<void(const std::string&)> notKept);
    ColourBy Value() const { return m_value; }

private:
    void Choose(ColourBy by);

    ColourBy m_value = ColourBy::Folder;
    std::function<void(ColourBy)> m_chosen;
    std::function<void(const std::string&)> m_notKept;
};

} // namespace velmora
