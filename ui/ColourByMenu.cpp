/*
 * Builds a submenu of exclusive entries and remembers the picked one in the settings. The
 * constructor reads the stored choice before it makes the entries, so the matching one starts
 * checked. From then on each trigger goes through Choose, which updates the value, writes it and
 * calls back.
 */
#include "ui/ColourByMenu.h"

#include "platform/SettingsStore.h"

#include <QActionGroup>
#include <QMenu>

#include <tuple>

namespace velmora {

namespace {

constexpr const char* kApplication = "Velmora";
constexpr const char* kSection = "View";
constexpr const char* kKey = "ColourBy";

// Saved choices are recognised by the stored text, so changing one forgets them; a caption can
// change freely.
struct Choice {
    const char* object;
    const char* caption;
    const char* stored;
    ColourBy by;
};
constexpr Choice kChoices[] = {
    { "mnuColourByFolder", "&Top-Level Folder", "Folder", ColourBy::Folder },
    { "mnuColourByType", "File &Type", "Type", ColourBy::Type },
    { "mnuColourByAge", "File &Age", "Age", ColourBy::Age },
};

} // namespace

ColourByMenu::ColourByMenu(
    QMenu* view, std::function<void(ColourBy)> chosen, std::function<void(const std::string&)> notKept)
    : QObject(view)
    , m_chosen(std::move(chosen))
    , m_notKept(std::move(notKept)) {
    const std::optional<std::string> stored = ReadSetting(kApplication, kSection, kKey);
    // An absent setting equals none of the texts, so m_value keeps its default.
    for (const Choice& choice : kChoices)
        if (stored == choice.stored)
            m_value = choice.by;
    QMenu* menu = view->addMenu(QStringLiteral("&Colour by"));
    menu->setObjectName(QStringLiteral("mnuColourBy"));
    menu->menuAction()->setObjectName(QStringLiteral("mnuColourBy"));
    auto* group = new QActionGroup(menu);
    for (const Choice& choice : kChoices) {
        QAction* action = menu->addAction(QString::fromUtf8(choice.caption));
        action->setObjectName(QString::fromLatin1(choice.object));
        action->setCheckable(true);
        // setChecked emits toggled, not triggered, so building the menu writes no setting.
        action->setChecked(choice.by == m_value);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, by = choice.by] { Choose(by); });
    }
}

void ColourByMenu::Choose(ColourBy by) {
    m_value = by;
    for (const Choice& choice : kChoices)
        if (choice.by == by)
            if (const Result<void> kept = WriteSettings(kApplication, kSection, { { kKey, choice.stored } }); !kept)
                m_notKept(kept.Error().Message());
    // Called even after a failed write: the choice still holds until the program ends.
    m_chosen(by);
}

} // namespace velmora
